/*
 * Tests the REST query builder of BackendClient in two ways. requestIsExact builds a Query against
 * an unreachable address and compares the HttpRequest it produces byte for byte: method, encoded
 * URL, Prefer, body and Content-Type. The other tests run queries against a LocalBackend filled by
 * seed() and check returned rows, recorded headers and raised errors. seed() declares the foreign
 * keys and the unique constraint that embeds and conflicts depend on. Further tests cover
 * list-value quoting, single, maybeSingle and count, server error fields, timeouts, cancellation,
 * user-facing messages and redirects that change origin.
 */
#include "BackendFixture.h"
#include "backend/BackendClient.h"
#include "backend/rest/Query.h"
#include "base/ErrorHelpers.h"
#include "base/Errors.h"
#include "support/TestSupport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <QJsonDocument>
#include <QTest>
#include <QTimer>

#include "base/Json.h"

#include <functional>

using namespace kestro;
using namespace kestro::backend;

namespace {

// Embeds profiles under the alias creator through the named foreign key; seed() declares that key,
// so the live backend can resolve the embed.
const QString kTrackSelect = QStringLiteral(
    "id, title, genre, art, audio_path, duration_seconds, play_count, like_count, rating_avg, description, "
    "is_public, created_at, creator_id, creation_origin, creator:profiles!tracks_creator_id_fkey(display_name, handle)");

using Build = std::function<Query(BackendClient &)>;

// The header name is matched case-insensitively, as HTTP does. An absent header gives an empty
// array, which is what requestIsExact expects for Prefer and Content-Type when none is sent.
QByteArray header(const HttpRequest &request, const QByteArray &name)
{
    for (const auto &[key, value] : request.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Turns a raw JSON literal into the expected rows; text that is not an array yields an empty
// array, which would make the comparison fail.
QJsonArray parseRows(const char *text)
{
    return QJsonDocument::fromJson(text).array();
}

// Services write queries in this form; keep it exercised (the builder is a temporary inside the
// awaited expression).
QCoro::Task<QJsonArray> newestPublicTracks(BackendClient *client, CancellationToken token)
{
    // With seed() data these filters keep only tracks 1 and 2, because 3 is soft-hidden and 4 is
    // private; naturalAwaitFormAndRowMapping checks that count of two.
    co_return co_await client->from("tracks").select(kTrackSelect).eq("soft_hidden", false).eq("is_public", true)
        .order("created_at", Desc, Nulls::Last).limit(40).execute(token);
}

// Target type for executeAs; each field is filled by mapTrack from one row.
struct TrackRow {
    qint64 id;
    QString title;
    QString creatorName;
};

TrackRow mapTrack(const QJsonObject &row)
{
    // id and title go through json::required, so a row lacking either fails the mapping. A
    // profiles row, for example, fails with DecodeError, as checked below. The creator embed is
    // optional: a missing creator gives an empty display name instead of an error.
    return {json::required<qint64>(row, "id"), json::required<QString>(row, "title"),
            json::optional<QJsonObject>(row, "creator").value_or(QJsonObject()).value("display_name").toString()};
}

void seed(localbackend::LocalBackend &server)
{
    auto &tables = server.tables();
    tables.define("profiles");
    tables.define("tracks");
    tables.define("playlists");
    tables.define("playlist_tracks");
    tables.define("reviews");
    tables.define("likes");
    // am_tracks is declared with the text column catalog_id, whose values may contain a comma; the
    // in() cases rely on it.
    tables.define("am_tracks", {"catalog_id"});
    tables.foreignKey("tracks_creator_id_fkey", "tracks", "creator_id", "profiles");
    tables.foreignKey("playlist_tracks_playlist_id_fkey", "playlist_tracks", "playlist_id", "playlists");
    // The unique pair makes a second review by p1 on track 2 a conflict. upsert merges it, while a
    // plain insert fails with 409 and code 23505.
    tables.unique("reviews", {"track_id", "author_id"});
    tables.insert("profiles", QJsonArray{
        QJsonObject{{"id", "p1"}, {"display_name", "Aki"}, {"handle", "aki"}},
        QJsonObject{{"id", "p2"}, {"display_name", "Ren"}, {"handle", "ren"}}});
    // Each filter has a row to drop. Tracks 1 and 2 are public and visible, 3 is soft-hidden and 4
    // is private. Track 1's title holds the comma, parentheses and quotes that the search cases
    // look for.
    tables.insert("tracks", QJsonArray{
        QJsonObject{{"id", 1}, {"title", "Love (Remix), \"live\""}, {"genre", "pop"}, {"is_public", true},
                    {"soft_hidden", false}, {"created_at", "2026-01-01T00:00:00Z"}, {"play_count", 5}, {"creator_id", "p1"}},
        QJsonObject{{"id", 2}, {"title", "Love"}, {"genre", "rock"}, {"is_public", true}, {"soft_hidden", false},
                    {"created_at", "2026-01-03T00:00:00Z"}, {"play_count", 9}, {"creator_id", "p2"}},
        QJsonObject{{"id", 3}, {"title", "Hidden"}, {"genre", "pop"}, {"is_public", true}, {"soft_hidden", true},
                    {"created_at", "2026-01-04T00:00:00Z"}, {"play_count", 1}, {"creator_id", "p1"}},
        QJsonObject{{"id", 4}, {"title", "Private"}, {"genre", "jazz"}, {"is_public", false}, {"soft_hidden", false},
                    {"created_at", "2026-01-02T00:00:00Z"}, {"play_count", 2}, {"creator_id", "p1"}}});
    // Playlist 11 has no entries, so the embedded count for it must come back as 0, not as a
    // missing row.
    tables.insert("playlists", QJsonArray{QJsonObject{{"id", 10}, {"title", "Mix"}, {"owner_id", "p1"}},
                                          QJsonObject{{"id", 11}, {"title", "Empty"}, {"owner_id", "p1"}}});
    tables.insert("playlist_tracks", QJsonArray{QJsonObject{{"id", 1}, {"playlist_id", 10}, {"track_id", 1}, {"position", 0}},
                                                QJsonObject{{"id", 2}, {"playlist_id", 10}, {"track_id", 2}, {"position", 1}}});
    tables.insert("reviews", QJsonObject{{"id", 1}, {"track_id", 2}, {"author_id", "p1"}, {"rating", 3}});
    // Two likes on track 2, one per profile, give count 2 and let the delete case remove just p2's
    // like.
    tables.insert("likes", QJsonArray{QJsonObject{{"id", 1}, {"track_id", 2}, {"user_id", "p1"}},
                                      QJsonObject{{"id", 2}, {"track_id", 2}, {"user_id", "p2"}}});
    tables.insert("am_tracks", QJsonArray{QJsonObject{{"catalog_id", "1440,1"}, {"title", "Comma"}},
                                          QJsonObject{{"catalog_id", "1441"}, {"title", "Plain"}},
                                          QJsonObject{{"catalog_id", "1442"}, {"title", "Other"}}});
}

} // namespace

class TestRest : public QObject {
    Q_OBJECT

private slots:
    void requestIsExact_data();
    void requestIsExact();
    void listValuesAreQuotedOnlyWhenNeeded_data();
    void listValuesAreQuotedOnlyWhenNeeded();

    void liveQueries_data();
    void liveQueries();
    void naturalAwaitFormAndRowMapping();
    void singleMaybeSingleAndCount();
    void errorsCarryTheServerFields();
    void transportFailures();
    void errorPagesShowNoServerText();
    void requestsWaitAMinuteForSilence();
    void tokenRequestsFollowNoRedirectToAnotherOrigin();
};

void TestRest::requestIsExact_data()
{
    // Each row pairs a query builder with the exact method, encoded path and query, Prefer header
    // and body that the built request must have.
    QTest::addColumn<Build>("build");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("pathAndQuery");
    QTest::addColumn<QByteArray>("prefer");
    QTest::addColumn<QByteArray>("body");

    // In the select list, spaces are dropped and comma, colon, exclamation mark and parentheses
    // are percent-encoded. Desc with Nulls::Last renders as created_at.desc.nullslast.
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

    // User text with a comma, parentheses and quotes is wrapped in double quotes, with inner
    // quotes escaped by a backslash. The or list then splits only at its own comma between the two
    // terms.
    QTest::newRow("search keeps user text inside its terms") << Build([](BackendClient &c) {
        const QString q = QStringLiteral("Love (Remix), \"live\"");
        return c.from("tracks").select("id").or_({Condition::ilike("title", "%" + q + "%"),
                                                   Condition::ilike("genre", "%" + q + "%")});
    }) << QByteArray("GET")
       // or=(title.ilike."%Love (Remix), \"live\"%",genre.ilike."%Love (Remix), \"live\"%")
       << QByteArray("/rest/v1/tracks?select=id&or=%28title.ilike.%22%25Love%20%28Remix%29%2C%20%5C%22live%5C%22%25%22"
                     "%2Cgenre.ilike.%22%25Love%20%28Remix%29%2C%20%5C%22live%5C%22%25%22%29")
       << QByteArray() << QByteArray();

    // Only "1440,1" and a"b need quoting; plain stays bare, and the quote inside a"b is
    // backslash-escaped.
    QTest::newRow("in over text ids with commas") << Build([](BackendClient &c) {
        return c.from("am_tracks").select("*").in("catalog_id", {"1440,1", "plain", "a\"b"});
    }) << QByteArray("GET")
       // catalog_id=in.("1440,1",plain,"a\"b")
       << QByteArray("/rest/v1/am_tracks?select=*&catalog_id=in.%28%221440%2C1%22%2Cplain%2C%22a%5C%22b%22%29")
       << QByteArray() << QByteArray();

    // The + of the time offset becomes %2B so it is not read as a space. The &, = and # in the
    // value are encoded so they cannot split the query string or start a fragment.
    QTest::newRow("plus and ampersand are encoded") << Build([](BackendClient &c) {
        return c.from("plays").select("id").gte("played_at", "2026-01-01T00:00:00+09:00").eq("note", "a&b=c #1");
    }) << QByteArray("GET")
       << QByteArray("/rest/v1/plays?select=id&played_at=gte.2026-01-01T00%3A00%3A00%2B09%3A00&note=eq.a%26b%3Dc%20%231")
       << QByteArray() << QByteArray();

    // 5000000000 does not fit a 32-bit int and must render in full. The double renders as 0.1 and
    // the bool as false.
    QTest::newRow("numbers and booleans") << Build([](BackendClient &c) {
        return c.from("tracks").select("id").gt("rating_avg", 0.1).lte("play_count", qint64(5000000000)).eq("is_public", false);
    }) << QByteArray("GET")
       << QByteArray("/rest/v1/tracks?select=id&rating_avg=gt.0.1&play_count=lte.5000000000&is_public=eq.false")
       << QByteArray() << QByteArray();

    // Order and limit aimed at an embed are prefixed with its name, as in playlist_tracks.order.
    // range(10, 19) is inclusive, so it becomes offset=10 and limit=10 (19 - 10 + 1 rows).
    QTest::newRow("embedded order, limit, range and negations") << Build([](BackendClient &c) {
        return c.from("playlists").select("id, playlist_tracks(position, track_id)")
            .order("position", Asc, Nulls::First, "playlist_tracks").limit(5, "playlist_tracks")
            .not_("deleted_at", "is", nullptr).notIn("id", {1, 2}).is("cover", nullptr).range(10, 19);
    }) << QByteArray("GET")
       << QByteArray("/rest/v1/playlists?select=id%2Cplaylist_tracks%28position%2Ctrack_id%29"
                     "&playlist_tracks.order=position.asc.nullsfirst&playlist_tracks.limit=5"
                     "&deleted_at=not.is.null&id=not.in.%281%2C2%29&cover=is.null&offset=10&limit=10")
       << QByteArray() << QByteArray();

    // Condition::all renders as an and(...) group nested inside the or list. Condition::negated
    // puts not before the operator, giving status.not.eq.closed.
    QTest::newRow("nested groups and negated terms") << Build([](BackendClient &c) {
        return c.from("rooms").select("id").or_({Condition::all({Condition::gt("seats", 2), Condition::lt("seats", 9)}),
                                                  Condition::negated(Condition::eq("status", "closed"))});
    }) << QByteArray("GET")
       << QByteArray("/rest/v1/rooms?select=id&or=%28and%28seats.gt.2%2Cseats.lt.9%29%2Cstatus.not.eq.closed%29")
       << QByteArray() << QByteArray();

    // An upsert is a POST with on_conflict naming the key columns and Prefer
    // resolution=merge-duplicates. select() with no argument adds select=* and
    // return=representation. The body keys appear sorted, as QJsonDocument writes them.
    QTest::newRow("upsert on a composite key returning the row") << Build([](BackendClient &c) {
        return c.from("reviews").upsert(QJsonObject{{"track_id", 7}, {"author_id", "u1"}, {"rating", 4}},
                                        {QStringLiteral("track_id,author_id")}).select();
    }) << QByteArray("POST")
       << QByteArray("/rest/v1/reviews?select=*&on_conflict=track_id%2Cauthor_id")
       << QByteArray("resolution=merge-duplicates,return=representation")
       << QByteArray(R"({"author_id":"u1","rating":4,"track_id":7})");

    // For a bulk insert, columns lists every key seen across the rows, in order of first
    // appearance, each one quoted. Without select the Prefer header is return=minimal.
    QTest::newRow("bulk insert names its columns") << Build([](BackendClient &c) {
        return c.from("playlist_tracks").insert(QJsonArray{QJsonObject{{"track_id", 1}}, QJsonObject{{"position", 2}}});
    }) << QByteArray("POST")
       << QByteArray("/rest/v1/playlist_tracks?columns=%22track_id%22%2C%22position%22")
       << QByteArray("return=minimal") << QByteArray(R"([{"track_id":1},{"position":2}])");

    QTest::newRow("update with a filter") << Build([](BackendClient &c) {
        return c.from("tracks").update(QJsonObject{{"is_public", false}}).eq("id", 7);
    }) << QByteArray("PATCH") << QByteArray("/rest/v1/tracks?id=eq.7") << QByteArray("return=minimal")
       << QByteArray(R"({"is_public":false})");

    // Adding select to a delete switches Prefer to return=representation, so the deleted ids come
    // back.
    QTest::newRow("delete returning ids") << Build([](BackendClient &c) {
        return c.from("likes").deleteRows().eq("track_id", 7).eq("user_id", "u1").select("id");
    }) << QByteArray("DELETE") << QByteArray("/rest/v1/likes?select=id&track_id=eq.7&user_id=eq.u1")
       << QByteArray("return=representation") << QByteArray();

    // A procedure call posts its arguments as the body to /rpc/<name> and sends no Prefer header.
    QTest::newRow("procedure with arguments") << Build([](BackendClient &c) {
        return c.rpc("record_play", QJsonObject{{"p_track_id", 5}});
    }) << QByteArray("POST") << QByteArray("/rest/v1/rpc/record_play") << QByteArray()
       << QByteArray(R"({"p_track_id":5})");

    // head() turns the read into a HEAD request with no body, and withCount(Count::Exact) asks for
    // count=exact.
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

    // Port 9 on loopback is never contacted: request() only builds the HttpRequest and sends
    // nothing.
    BackendClient client(QUrl("http://127.0.0.1:9"), "sb_publishable_test");
    const HttpRequest request = build(client).request();
    QCOMPARE(request.method, method);
    // toEncoded gives the exact bytes on the wire, so any change in percent-encoding or parameter
    // order fails here.
    QCOMPARE(request.url.toEncoded(), "http://127.0.0.1:9" + pathAndQuery);
    QCOMPARE(header(request, "Prefer"), prefer);
    QCOMPARE(request.body, body);
    // Content-Type is expected only when there is a body; HEAD, GET and DELETE rows must carry
    // none.
    QCOMPARE(header(request, "Content-Type"), body.isEmpty() ? QByteArray() : QByteArray("application/json"));
}

// A value is quoted when it contains a comma, parentheses, dot, colon, quote, backslash or white
// space, or when it is empty. Quotes and backslashes inside it are escaped with a backslash. The
// wildcards % _ * and non-ASCII letters stay bare.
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

// Each row gives a builder, the raw query string the server must record, the expected Prefer value
// and the rows the seeded backend should return.
void TestRest::liveQueries_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<QString>("rawQuery");
    QTest::addColumn<QByteArray>("prefer");
    QTest::addColumn<QJsonArray>("rows");

    // Tracks 3 and 4 are filtered out; track 2 comes first because its created_at is later than
    // track 1's.
    QTest::newRow("tracks with creator") << Build([](BackendClient &c) {
        return c.from("tracks").select("id, title, creator:profiles!tracks_creator_id_fkey(display_name, handle)")
            .eq("soft_hidden", false).eq("is_public", true).order("created_at", Desc, Nulls::Last).limit(40);
    }) << QString("select=id%2Ctitle%2Ccreator%3Aprofiles%21tracks_creator_id_fkey%28display_name%2Chandle%29"
                  "&soft_hidden=eq.false&is_public=eq.true&order=created_at.desc.nullslast&limit=40")
       << QByteArray()
       << parseRows(R"([{"id":2,"title":"Love","creator":{"display_name":"Ren","handle":"ren"}},
                        {"id":1,"title":"Love (Remix), \"live\"","creator":{"display_name":"Aki","handle":"aki"}}])");

    // order("id") defaults to ascending. Playlist 11 still appears, with a count of 0.
    QTest::newRow("playlists with a track count") << Build([](BackendClient &c) {
        return c.from("playlists").select("id, title, playlist_tracks(count)").eq("owner_id", "p1").order("id");
    }) << QString("select=id%2Ctitle%2Cplaylist_tracks%28count%29&owner_id=eq.p1&order=id.asc") << QByteArray()
       << parseRows(R"([{"id":10,"title":"Mix","playlist_tracks":[{"count":2}]},
                        {"id":11,"title":"Empty","playlist_tracks":[{"count":0}]}])");

    // Only track 1's title contains the quoted term, so exactly one id comes back.
    QTest::newRow("search with reserved characters") << Build([](BackendClient &c) {
        const QString q = QStringLiteral("Love (Remix), \"live\"");
        return c.from("tracks").select("id").or_({Condition::ilike("title", "%" + q + "%"), Condition::ilike("genre", "%" + q + "%")})
            .order("play_count", Desc, Nulls::Last);
    }) << QString("select=id&or=%28title.ilike.%22%25Love%20%28Remix%29%2C%20%5C%22live%5C%22%25%22"
                  "%2Cgenre.ilike.%22%25Love%20%28Remix%29%2C%20%5C%22live%5C%22%25%22%29&order=play_count.desc.nullslast")
       << QByteArray() << parseRows(R"([{"id":1}])");

    // An unquoted _ matches one character, so %lo_e% matches "Love" in the titles of tracks 1 and
    // 2; track 3 would also be dropped by soft_hidden.
    QTest::newRow("wildcards stay wildcards") << Build([](BackendClient &c) {
        return c.from("tracks").select("id").or_({Condition::ilike("title", "%lo_e%"), Condition::ilike("genre", "%lo_e%")})
            .eq("soft_hidden", false).order("id");
    }) << QString("select=id&or=%28title.ilike.%25lo_e%25%2Cgenre.ilike.%25lo_e%25%29&soft_hidden=eq.false&order=id.asc")
       << QByteArray() << parseRows(R"([{"id":1},{"id":2}])");

    // "1440,1" must match as one value; left unquoted it would split into 1440 and 1 and miss the
    // row.
    QTest::newRow("in over text ids with commas") << Build([](BackendClient &c) {
        return c.from("am_tracks").select("catalog_id, title").in("catalog_id", {"1440,1", "1441"}).order("title");
    }) << QString("select=catalog_id%2Ctitle&catalog_id=in.%28%221440%2C1%22%2C1441%29&order=title.asc") << QByteArray()
       << parseRows(R"([{"catalog_id":"1440,1","title":"Comma"},{"catalog_id":"1441","title":"Plain"}])");

    // The review (2, p1) already exists with rating 3; the upsert merges it to 5 and returns the
    // merged row.
    QTest::newRow("upsert on a composite key") << Build([](BackendClient &c) {
        return c.from("reviews").upsert(QJsonObject{{"track_id", 2}, {"author_id", "p1"}, {"rating", 5}},
                                        {QStringLiteral("track_id,author_id")}).select("track_id, author_id, rating");
    }) << QString("select=track_id%2Cauthor_id%2Crating&on_conflict=track_id%2Cauthor_id")
       << QByteArray("resolution=merge-duplicates,return=representation")
       << parseRows(R"([{"track_id":2,"author_id":"p1","rating":5}])");

    // Only p2's like on track 2 matches, so the returned id is 2.
    QTest::newRow("delete returning ids") << Build([](BackendClient &c) {
        return c.from("likes").deleteRows().eq("track_id", 2).eq("user_id", "p2").select("id");
    }) << QString("select=id&track_id=eq.2&user_id=eq.p2") << QByteArray("return=representation")
       << parseRows(R"([{"id":2}])");
}

void TestRest::liveQueries()
{
    QFETCH(Build, build);
    QFETCH(QString, rawQuery);
    QFETCH(QByteArray, prefer);
    QFETCH(QJsonArray, rows);

    test::BackendFixture fixture;
    seed(fixture.server);
    const Query query = build(*fixture.client);
    // execute() is called on a const Query, so running a built query must not need to change it.
    const QJsonArray result = test::run(query.execute());
    QCOMPARE(result, rows);

    const auto requests = fixture.server.requests();
    // Exactly one request is expected: the query must not retry or send any other call.
    QCOMPARE(requests.size(), 1);
    const auto &sent = requests.first();
    QCOMPARE(sent.rawQuery, rawQuery);
    QCOMPARE(sent.header("apikey"), fixture.server.publishableKey().toUtf8());
    // While signed out, REST calls send the publishable key both as apikey and as the bearer
    // token.
    QCOMPARE(sent.header("authorization"), "Bearer " + fixture.server.publishableKey().toUtf8());
    QVERIFY(!sent.header("x-client-info").isEmpty());
    QCOMPARE(sent.header("prefer"), prefer);
}

void TestRest::naturalAwaitFormAndRowMapping()
{
    test::BackendFixture fixture;
    seed(fixture.server);
    // Passes a default-constructed CancellationToken.
    const QJsonArray rows = test::run(newestPublicTracks(fixture.client.get(), {}));
    QCOMPARE(rows.size(), 2);

    // Without the is_public filter, tracks 1, 2 and 4 remain; ordered by id, index 1 is track 2,
    // whose creator is p2 (Ren).
    const auto tracks = test::run(fixture.client->from("tracks").select(kTrackSelect).eq("soft_hidden", false)
                                      .order("id").executeAs<TrackRow>(mapTrack));
    QCOMPARE(tracks.size(), 3);
    QCOMPARE(tracks[1].title, QStringLiteral("Love"));
    QCOMPARE(tracks[1].creatorName, QStringLiteral("Ren"));

    // A row the mapping cannot read fails the whole read.
    const auto failure = test::failureOf(fixture.client->from("profiles").select("id").executeAs<TrackRow>(mapTrack));
    QVERIFY(failure);
    // A profiles row has no title, so json::required fails and the whole executeAs call fails with
    // DecodeError.
    QVERIFY_THROWS_EXCEPTION(DecodeError, std::rethrow_exception(failure));
}

void TestRest::singleMaybeSingleAndCount()
{
    test::BackendFixture fixture;
    seed(fixture.server);
    auto &client = *fixture.client;

    // single() sends the object Accept type, so the server returns one object rather than a
    // one-element array.
    const QJsonObject one = test::run(client.from("tracks").select("id, title").eq("id", 2).single());
    QCOMPARE(one.value("title").toString(), QStringLiteral("Love"));
    QCOMPARE(fixture.server.requests().last().header("accept"), QByteArray("application/vnd.pgrst.object+json"));

    // When no row matches, single() fails with status 406 and code PGRST116.
    const auto none = test::failureOf(client.from("tracks").select("id").eq("id", 99).single());
    try {
        std::rethrow_exception(none);
    } catch (const BackendError &error) {
        QCOMPARE(error.status(), 406);
        QCOMPARE(error.code(), QStringLiteral("PGRST116"));
    }

    // maybeSingle gives an empty optional for no row and the object for one row. Selecting all
    // four tracks makes it fail with BackendError.
    QVERIFY(!test::run(client.from("tracks").select("id").eq("id", 99).maybeSingle()).has_value());
    QCOMPARE(test::run(client.from("tracks").select("id").eq("id", 1).maybeSingle())->value("id").toInt(), 1);
    const auto many = test::failureOf(client.from("tracks").select("id").maybeSingle());
    QVERIFY_THROWS_EXCEPTION(BackendError, std::rethrow_exception(many));

    // count() sends a HEAD request and reads only the count; the two likes on track 2 give 2.
    QCOMPARE(test::run(client.from("likes").select("id").eq("track_id", 2).count()), 2);
    QCOMPARE(fixture.server.requests().last().method, QStringLiteral("HEAD"));
    // send() returns the count next to the value: the exact total is 4 tracks even though limit(1)
    // returns one row.
    const RestResult page = test::run(client.from("tracks").select("id").withCount().order("id").limit(1).send());
    QCOMPARE(page.count, std::optional<qint64>(4));
    QCOMPARE(page.value.toArray().size(), 1);

    // An update that matches no row is not an error; execute() yields an empty array.
    QCOMPARE(test::run(client.from("tracks").update(QJsonObject{{"title", "Renamed"}}).eq("id", 99).execute()), QJsonArray());
}

void TestRest::errorsCarryTheServerFields()
{
    test::BackendFixture fixture;
    seed(fixture.server);
    // The review (2, p1) already exists, so this insert breaks the unique pair and the server
    // answers 409 with code 23505.
    const auto duplicate = test::failureOf(
        fixture.client->from("reviews").insert(QJsonObject{{"track_id", 2}, {"author_id", "p1"}, {"rating", 1}}).execute());
    try {
        std::rethrow_exception(duplicate);
        QFAIL("no error");
    } catch (const BackendError &error) {
        QCOMPARE(error.status(), 409);
        QCOMPARE(error.code(), QStringLiteral("23505"));
        QVERIFY(error.mentions("23505"));
        QVERIFY(!error.message().isEmpty());
    }

    // Each field of the error JSON maps to an accessor. details is an object, and it comes back as
    // compact serialized JSON text.
    fixture.server.route("POST", "/rest/v1/rpc/boom", localbackend::Reply::error(400,
        QJsonObject{{"code", "P0001"}, {"message", "nope"}, {"details", QJsonObject{{"k", 1}}}, {"hint", "try later"}}));
    const auto raised = test::failureOf(fixture.client->rpc("boom").value());
    try {
        std::rethrow_exception(raised);
        QFAIL("no error");
    } catch (const BackendError &error) {
        QCOMPARE(error.status(), 400);
        QCOMPARE(error.code(), QStringLiteral("P0001"));
        QCOMPARE(error.description(), QStringLiteral("nope"));
        QCOMPARE(error.details(), QStringLiteral(R"({"k":1})"));
        QCOMPARE(error.hint(), QStringLiteral("try later"));
    }
    // rpc with no arguments still posts an empty JSON object as the body.
    QCOMPARE(fixture.server.requests().last().body, QByteArray("{}"));

    // The Content-Type claims JSON but the body does not parse, so the read fails with DecodeError
    // rather than BackendError.
    localbackend::Reply garbage;
    garbage.body = "{not json";
    garbage.headers = {{"Content-Type", "application/json"}};
    fixture.server.route("GET", "/rest/v1/garbage", garbage);
    QVERIFY_THROWS_EXCEPTION(DecodeError, std::rethrow_exception(test::failureOf(fixture.client->from("garbage").select().execute())));

    // The procedure handler receives the posted arguments; n = 21 doubles to 42.
    fixture.server.setProcedure("answer", [](const QJsonObject &args, const localbackend::RecordedRequest &) {
        return localbackend::Reply::json(args.value("n").toInt() * 2);
    });
    QCOMPARE(test::run(fixture.client->rpc("answer", QJsonObject{{"n", 21}}).value()), QJsonValue(42));
}

void TestRest::transportFailures()
{
    BackendClientOptions options;
    // The 300 ms timeout is far shorter than the 3000 ms delay of the slow route, so that read
    // must time out.
    options.requestTimeout = std::chrono::milliseconds(300);
    test::BackendFixture fixture(options);
    localbackend::Reply dropped;
    // A dropped reply closes the connection without a response, which is reported as NetworkError
    // kind Connection.
    dropped.drop = true;
    fixture.server.route("GET", "/rest/v1/dropped", dropped);
    localbackend::Reply slow = localbackend::Reply::json(QJsonArray());
    slow.delayMs = 3000;
    fixture.server.route("GET", "/rest/v1/slow", slow);

    try {
        std::rethrow_exception(test::failureOf(fixture.client->from("dropped").select().execute()));
    } catch (const NetworkError &error) {
        QCOMPARE(error.kind(), NetworkError::Kind::Connection);
    }
    try {
        std::rethrow_exception(test::failureOf(fixture.client->from("slow").select().execute()));
    } catch (const NetworkError &error) {
        QCOMPARE(error.kind(), NetworkError::Kind::Timeout);
    }

    CancellationSource source;
    auto pending = fixture.client->from("slow").select().execute(source.token());
    // Cancelling after 50 ms comes before the 300 ms timeout, so the pending read must fail with
    // CancelledError, not a timeout.
    QTimer::singleShot(50, [&] { source.cancel(); });
    QVERIFY_THROWS_EXCEPTION(CancelledError, std::rethrow_exception(test::failureOf(std::move(pending))));
}

// A gateway's or proxy's page carries no message of the backend: users see the Japanese text of
// its status, the page itself only reaches the debug text.
void TestRest::errorPagesShowNoServerText()
{
    test::BackendFixture fixture;
    localbackend::Reply page;
    page.status = 500;
    // The HTML page contains words that must not reach the user message; only the debug text from
    // what() may show them.
    page.body = "<!DOCTYPE html><html><body><h1>Internal Server Error</h1><p>network permission rls</p></body></html>";
    page.headers = {{"Content-Type", "text/html"}};
    fixture.server.route("GET", "/rest/v1/broken", page);
    const auto failure = test::failureOf(fixture.client->from("broken").select().execute());
    // A 500 without a server message maps to the generic retry message.
    QCOMPARE(userFacingMessage(failure), QStringLiteral("処理に失敗しました。もう一度お試しください"));
    try {
        std::rethrow_exception(failure);
    } catch (const BackendError &error) {
        QCOMPARE(error.status(), 500);
        QVERIFY(!error.hasServerMessage());
        QVERIFY(QString::fromUtf8(error.what()).contains("Internal Server Error"));
    }

    // A 504 maps to the timeout message even with a code in the body.
    fixture.server.route("GET", "/rest/v1/gateway", localbackend::Reply::error(504, QJsonObject{{"code", "PGRST000"}}));
    QCOMPARE(userFacingMessage(test::failureOf(fixture.client->from("gateway").select().execute())),
             QStringLiteral("通信がタイムアウトしました。もう一度お試しください"));
}

// Default-constructed options are checked, not the fixture's, so this is the built-in default.
void TestRest::requestsWaitAMinuteForSilence()
{
    // A slow edge function (a cold start, a forced refresh) has a minute before the request gives up.
    QCOMPARE(BackendClientOptions().requestTimeout, std::chrono::milliseconds(60000));
}

// The shared network manager also carries the Apple Music developer token: a redirect may keep
// it within the origin it was sent to, never take it elsewhere.
void TestRest::tokenRequestsFollowNoRedirectToAnotherOrigin()
{
    test::BackendFixture fixture;
    // A second LocalBackend on its own base URL serves as the other origin.
    localbackend::LocalBackend elsewhere;
    QVERIFY(elsewhere.start());
    elsewhere.route("GET", "/steal", localbackend::Reply::json(QJsonObject{{"stolen", true}}));
    const QByteArray away = elsewhere.baseUrl().toEncoded() + "/steal";
    // /away redirects with an absolute Location on the other server, while /here uses a relative
    // Location on the same server.
    fixture.server.route("GET", "/v1/catalog/away", localbackend::Reply::json(QJsonObject{}, 302).withHeader("Location", away));
    fixture.server.route("GET", "/v1/catalog/here", localbackend::Reply::json(QJsonObject{}, 302).withHeader("Location", "/v1/catalog/target"));
    fixture.server.route("GET", "/v1/catalog/target", localbackend::Reply::json(QJsonObject{{"songs", 1}}));

    auto get = [&](const char *path) {
        QNetworkRequest request(QUrl(fixture.server.baseUrl().toString() + QLatin1String(path)));
        // The bearer header must be kept on the same-origin redirect and must never be sent to the
        // other server.
        request.setRawHeader("Authorization", "Bearer developer-token");
        // unique_ptr owns the reply, so it is deleted when the lambda returns.
        std::unique_ptr<QNetworkReply> reply(fixture.client->network().get(request));
        test::run(awaitReply(reply.get()));
        return std::make_pair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
    };
    // The same-origin redirect is followed to /v1/catalog/target, which returns status 200 with
    // songs 1.
    const auto [hereStatus, hereBody] = get("/v1/catalog/here");
    QCOMPARE(hereStatus, 200);
    QCOMPARE(QJsonDocument::fromJson(hereBody).object().value("songs").toInt(), 1);

    get("/v1/catalog/away");
    // The short wait gives any redirected request time to arrive; the other server must have
    // recorded no request to /steal.
    QTest::qWait(100);
    QVERIFY(elsewhere.requests("GET", "/steal").isEmpty());
}

QTEST_GUILESS_MAIN(TestRest)
#include "tst_rest.moc"
