#include "backend/BackendClient.h"
#include "backend/rest/Query.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QTest>

#include <functional>

using namespace kestro;
using namespace kestro::backend;

namespace {

const QString kTrackSelect = QStringLiteral(
    "id, title, genre, art, audio_path, duration_seconds, play_count, like_count, rating_avg, description, "
    "is_public, created_at, creator_id, creation_origin, creator:profiles!tracks_creator_id_fkey(display_name, handle)");

using Build = std::function<Query(BackendClient &)>;

QByteArray header(const HttpRequest &request, const QByteArray &name)
{
    for (const auto &[key, value] : request.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace

class TestRest : public QObject {
    Q_OBJECT

private slots:
    void requestIsExact_data();
    void requestIsExact();
    void listValuesAreQuotedOnlyWhenNeeded_data();
    void listValuesAreQuotedOnlyWhenNeeded();
};

void TestRest::requestIsExact_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("pathAndQuery");
    QTest::addColumn<QByteArray>("prefer");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("tracks with creator embed") << Build([](BackendClient &c) {
        return c.from("tracks").select(kTrackSelect).eq("soft_hidden", false).eq("is_public", true)
            .order("created_at", Desc, Nulls::Last).limit(40);
    }) << QByteArray("GET")
       << QByteArray("/rest/v1/tracks?select=id%2Ctitle%2Cgenre%2Cart%2Caudio_path%2Cduration_seconds%2Cplay_count"
                     "%2Clike_count%2Crating_avg%2Cdescription%2Cis_public%2Ccreated_at%2Ccreator_id%2Ccreation_origin"
                     "%2Ccreator%3Aprofiles%21tracks_creator_id_fkey%28display_name%2Chandle%29"
                     "&soft_hidden=eq.false&is_public=eq.true&order=created_at.desc.nullslast&limit=40")
       << QByteArray() << QByteArray();

    QTest::newRow("playlists with a track count") << Build([](BackendClient &c) {
        return c.from("playlists").select("id, title, playlist_tracks(count)").eq("owner_id", "7c9e6679-7425-40de-944b-e07fc1f90ae7")
            .order("created_at", Desc);
    }) << QByteArray("GET")
       << QByteArray("/rest/v1/playlists?select=id%2Ctitle%2Cplaylist_tracks%28count%29"
                     "&owner_id=eq.7c9e6679-7425-40de-944b-e07fc1f90ae7&order=created_at.desc")
       << QByteArray() << QByteArray();

    QTest::newRow("search keeps user text inside its terms") << Build([](BackendClient &c) {
        const QString q = QStringLiteral("Love (Remix), \"live\"");
        return c.from("tracks").select("id").or_({Condition::ilike("title", "%" + q + "%"),
                                                   Condition::ilike("genre", "%" + q + "%")});
    }) << QByteArray("GET")
       // or=(title.ilike."%Love (Remix), \"live\"%",genre.ilike."%Love (Remix), \"live\"%")
       << QByteArray("/rest/v1/tracks?select=id&or=%28title.ilike.%22%25Love%20%28Remix%29%2C%20%5C%22live%5C%22%25%22"
                     "%2Cgenre.ilike.%22%25Love%20%28Remix%29%2C%20%5C%22live%5C%22%25%22%29")
       << QByteArray() << QByteArray();

    QTest::newRow("in over text ids with commas") << Build([](BackendClient &c) {
        return c.from("am_tracks").select("*").in("catalog_id", {"1440,1", "plain", "a\"b"});
    }) << QByteArray("GET")
       // catalog_id=in.("1440,1",plain,"a\"b")
       << QByteArray("/rest/v1/am_tracks?select=*&catalog_id=in.%28%221440%2C1%22%2Cplain%2C%22a%5C%22b%22%29")
       << QByteArray() << QByteArray();

    QTest::newRow("plus and ampersand are encoded") << Build([](BackendClient &c) {
        return c.from("plays").select("id").gte("played_at", "2026-01-01T00:00:00+09:00").eq("note", "a&b=c #1");
    }) << QByteArray("GET")
       << QByteArray("/rest/v1/plays?select=id&played_at=gte.2026-01-01T00%3A00%3A00%2B09%3A00&note=eq.a%26b%3Dc%20%231")
       << QByteArray() << QByteArray();

    QTest::newRow("embedded order, limit, range and negations") << Build([](BackendClient &c) {
        return c.from("playlists").select("id, playlist_tracks(position, track_id)")
            .order("position", Asc, Nulls::First, "playlist_tracks").limit(5, "playlist_tracks")
            .not_("deleted_at", "is", nullptr).notIn("id", {1, 2}).is("cover", nullptr).range(10, 19);
    }) << QByteArray("GET")
       << QByteArray("/rest/v1/playlists?select=id%2Cplaylist_tracks%28position%2Ctrack_id%29"
                     "&playlist_tracks.order=position.asc.nullsfirst&playlist_tracks.limit=5"
                     "&deleted_at=not.is.null&id=not.in.%281%2C2%29&cover=is.null&offset=10&limit=10")
       << QByteArray() << QByteArray();

    QTest::newRow("nested groups and negated terms") << Build([](BackendClient &c) {
        return c.from("rooms").select("id").or_({Condition::all({Condition::gt("seats", 2), Condition::lt("seats", 9)}),
                                                  Condition::negated(Condition::eq("status", "closed"))});
    }) << QByteArray("GET")
       << QByteArray("/rest/v1/rooms?select=id&or=%28and%28seats.gt.2%2Cseats.lt.9%29%2Cstatus.not.eq.closed%29")
       << QByteArray() << QByteArray();

    QTest::newRow("upsert on a composite key returning the row") << Build([](BackendClient &c) {
        return c.from("reviews").upsert(QJsonObject{{"track_id", 7}, {"author_id", "u1"}, {"rating", 4}},
                                        {QStringLiteral("track_id,author_id")}).select();
    }) << QByteArray("POST")
       << QByteArray("/rest/v1/reviews?select=*&on_conflict=track_id%2Cauthor_id")
       << QByteArray("resolution=merge-duplicates,return=representation")
       << QByteArray(R"({"author_id":"u1","rating":4,"track_id":7})");

    QTest::newRow("bulk insert names its columns") << Build([](BackendClient &c) {
        return c.from("playlist_tracks").insert(QJsonArray{QJsonObject{{"track_id", 1}}, QJsonObject{{"position", 2}}});
    }) << QByteArray("POST")
       << QByteArray("/rest/v1/playlist_tracks?columns=%22track_id%22%2C%22position%22")
       << QByteArray("return=minimal") << QByteArray(R"([{"track_id":1},{"position":2}])");

    QTest::newRow("update with a filter") << Build([](BackendClient &c) {
        return c.from("tracks").update(QJsonObject{{"is_public", false}}).eq("id", 7);
    }) << QByteArray("PATCH") << QByteArray("/rest/v1/tracks?id=eq.7") << QByteArray("return=minimal")
       << QByteArray(R"({"is_public":false})");

    QTest::newRow("delete returning ids") << Build([](BackendClient &c) {
        return c.from("likes").deleteRows().eq("track_id", 7).eq("user_id", "u1").select("id");
    }) << QByteArray("DELETE") << QByteArray("/rest/v1/likes?select=id&track_id=eq.7&user_id=eq.u1")
       << QByteArray("return=representation") << QByteArray();

    QTest::newRow("procedure with arguments") << Build([](BackendClient &c) {
        return c.rpc("record_play", QJsonObject{{"p_track_id", 5}});
    }) << QByteArray("POST") << QByteArray("/rest/v1/rpc/record_play") << QByteArray()
       << QByteArray(R"({"p_track_id":5})");

    QTest::newRow("count") << Build([](BackendClient &c) {
        return c.from("follows").select("id").eq("followee_id", "u1").withCount(Count::Exact).head();
    }) << QByteArray("HEAD") << QByteArray("/rest/v1/follows?select=id&followee_id=eq.u1")
       << QByteArray("count=exact") << QByteArray();
}

void TestRest::requestIsExact()
{
    QFETCH(Build, build);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, pathAndQuery);
    QFETCH(QByteArray, prefer);
    QFETCH(QByteArray, body);

    BackendClient client(QUrl("http://127.0.0.1:9"), "sb_publishable_test");
    const HttpRequest request = build(client).request();
    QCOMPARE(request.method, method);
    QCOMPARE(request.url.toEncoded(), "http://127.0.0.1:9" + pathAndQuery);
    QCOMPARE(header(request, "Prefer"), prefer);
    QCOMPARE(request.body, body);
    QCOMPARE(header(request, "Content-Type"), body.isEmpty() ? QByteArray() : QByteArray("application/json"));
}

void TestRest::listValuesAreQuotedOnlyWhenNeeded_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("rendered");
    QTest::newRow("plain") << "abc" << "abc";
    QTest::newRow("wildcards stay") << "%a_b*" << "%a_b*";
    QTest::newRow("comma") << "a,b" << "\"a,b\"";
    QTest::newRow("parentheses") << "f(x)" << "\"f(x)\"";
    QTest::newRow("dot and colon") << "a.b:c" << "\"a.b:c\"";
    QTest::newRow("quote and backslash") << "say \"hi\" \\o/" << "\"say \\\"hi\\\" \\\\o/\"";
    QTest::newRow("white space") << "a\tb" << "\"a\tb\"";
    QTest::newRow("empty") << "" << "\"\"";
    QTest::newRow("japanese") << "夜に駆ける" << "夜に駆ける";
}

void TestRest::listValuesAreQuotedOnlyWhenNeeded()
{
    QFETCH(QString, value);
    QFETCH(QString, rendered);
    QCOMPARE(quoteListValue(value), rendered);
}

QTEST_GUILESS_MAIN(TestRest)
#include "tst_rest.moc"
