// CatalogService against the local backend over loopback: the exact queries it sends, how rows
// become tracks, and what the backend's answers (hidden, private, refused) turn into.

#include "backend/BackendClient.h"
#include "base/Errors.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/catalog/CatalogService.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace kestro;
using kestro::localbackend::LocalBackend;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::test::failureOf;
using kestro::test::run;

using QueryPairs = QList<QPair<QString, QString>>;
// QTest data columns need registered metatypes, so both of these column types are declared here.
Q_DECLARE_METATYPE(QueryPairs)
using OptText = std::optional<QString>;
Q_DECLARE_METATYPE(OptText)

namespace {

// Both creators get profiles in init. B provides the "other creator" row and the duplicate-free
// creator filter.
const QUuid kCreatorA(QStringLiteral("0b7d3c52-5f0e-4c1a-9a43-2f1a6d0e9a01"));
const QUuid kCreatorB(QStringLiteral("6a1f2e33-8b44-4d55-a166-77e8f9a0b1c2"));

// The select text as the client sends it (white space outside quotes dropped).
const QString kSelect = QStringLiteral(
    "id,title,genre,art,audio_path,duration_seconds,play_count,like_count,rating_avg,description,is_public,"
    "created_at,creator_id,creation_origin,creator:profiles!tracks_creator_id_fkey(display_name,handle)");

// JSON written with single quotes, which keeps the fixtures readable.
QJsonValue json(QByteArray text)
{
    // Every single quote becomes a double quote, so fixture values cannot contain an apostrophe.
    // The text is taken by value because replace changes it in place.
    const QJsonDocument document = QJsonDocument::fromJson(text.replace('\'', '"'));
    // A top-level array stays an array; anything else, including text that fails to parse, is
    // turned into an object value.
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// The default row is a public, visible track of creator A. Keys in extra replace or add to it,
// because insert overwrites. The creation day comes from the id: id 1 gives day 02 and id 3 gives
// day 04, so a higher id is newer until id 27; id 28 wraps to day 01.
QJsonObject row(qint64 id, const QString &title, qint64 playCount, QJsonObject extra = {})
{
    QJsonObject object{{"id", id}, {"title", title}, {"genre", "Pop"}, {"duration_seconds", 180},
                       {"play_count", playCount}, {"like_count", 0}, {"is_public", true}, {"soft_hidden", false},
                       {"creator_id", kCreatorA.toString(QUuid::WithoutBraces)},
                       {"created_at", QStringLiteral("2025-01-%1T00:00:00+00:00").arg(id % 28 + 1, 2, 10, QLatin1Char('0'))}};
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// List order is kept, so comparisons of these ids also check the order of the results.
QList<qint64> idsOf(const QList<Track> &tracks)
{
    QList<qint64> ids;
    for (const Track &track : tracks)
        ids.append(track.id);
    return ids;
}

// This is true only for a CatalogError of the notFound case that also carries the expected
// description text. A null pointer, any other exception type or any other case gives false; the
// catch-all swallows the rest.
bool isNotFound(std::exception_ptr failure)
{
    try {
        // std::rethrow_exception on a null pointer is undefined, so the empty case is screened out
        // first.
        if (failure)
            std::rethrow_exception(failure);
    } catch (const CatalogError &error) {
        return error.sameCase(CatalogError::notFound()) && error.description() == QStringLiteral("楽曲が見つかりません");
    } catch (...) {
    }
    return false;
}

} // namespace

class CatalogServiceTest : public QObject {
    Q_OBJECT

private:
    // The client is built on the backend's URL and key, and the service on the client; cleanup
    // destroys them in the reverse order.
    std::unique_ptr<LocalBackend> m_backend;
    std::unique_ptr<backend::BackendClient> m_client;
    std::unique_ptr<CatalogService> m_catalog;

    // This collects every request recorded on the tracks endpoint, whatever the method.
    QList<RecordedRequest> trackRequests() const
    {
        return m_backend->requests(QString(), QStringLiteral("/rest/v1/tracks"));
    }

    RecordedRequest onlyTrackRequest() const
    {
        const auto requests = trackRequests();
        // qFatal aborts the whole test run, not just the current test, when the count is not
        // exactly one.
        if (requests.size() != 1)
            qFatal("expected one request on tracks, got %d", int(requests.size()));
        return requests.first();
    }

    void insertTracks(const QList<QJsonObject> &rows)
    {
        for (const QJsonObject &object : rows)
            m_backend->tables().insert(QStringLiteral("tracks"), object);
    }

    // The table is read directly, past the client, so writes can be checked against what was
    // actually stored. An empty object means no row has that id.
    QJsonObject storedTrack(qint64 id) const
    {
        for (const QJsonValue &value : m_backend->tables().rows(QStringLiteral("tracks"))) {
            if (value.toObject().value(QStringLiteral("id")).toInteger() == id)
                return value.toObject();
        }
        return {};
    }

private slots:
    // The sample schema is defined before any rows are inserted.
    void init()
    {
        m_backend = std::make_unique<LocalBackend>();
        QVERIFY(m_backend->start());
        localbackend::defineSampleSchema(*m_backend);
        m_backend->tables().insert(QStringLiteral("profiles"),
                                   QJsonObject{{"id", kCreatorA.toString(QUuid::WithoutBraces)},
                                               {"display_name", "ミカ"}, {"handle", "mika"}, {"is_creator", true}});
        m_backend->tables().insert(QStringLiteral("profiles"),
                                   QJsonObject{{"id", kCreatorB.toString(QUuid::WithoutBraces)},
                                               {"display_name", "Ren"}, {"handle", "ren"}, {"is_creator", true}});
        m_client = std::make_unique<backend::BackendClient>(m_backend->baseUrl(), m_backend->publishableKey());
        m_catalog = std::make_unique<CatalogService>(*m_client);
    }

    void cleanup()
    {
        m_catalog.reset();
        m_client.reset();
        m_backend.reset();
    }

    // Each row names an operation run by readsSendExactQueries and the full query it must send, in
    // order. fetchTrack filters on soft_hidden but not on is_public. The list reads add is_public
    // and a limit taken from the argument.
    void readsSendExactQueries_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QueryPairs>("expected");
        const QString a = kCreatorA.toString(QUuid::WithoutBraces);
        const QString b = kCreatorB.toString(QUuid::WithoutBraces);
        using P = QPair<QString, QString>;

        QTest::newRow("fetchTrack") << "fetchTrack"
            << QueryPairs{P("select", kSelect), P("id", "eq.7"), P("soft_hidden", "eq.false"), P("limit", "1")};
        QTest::newRow("newest") << "newest"
            << QueryPairs{P("select", kSelect), P("soft_hidden", "eq.false"), P("is_public", "eq.true"),
                          P("order", "created_at.desc.nullslast"), P("limit", "20")};
        QTest::newRow("popular") << "popular"
            << QueryPairs{P("select", kSelect), P("soft_hidden", "eq.false"), P("is_public", "eq.true"),
                          P("order", "play_count.desc.nullslast"), P("limit", "40")};
        // Creators A, B, A are passed, yet the in-list holds a and b once each, in first-seen
        // order.
        QTest::newRow("creators, duplicates sent once") << "creators"
            << QueryPairs{P("select", kSelect), P("soft_hidden", "eq.false"), P("is_public", "eq.true"),
                          P("creator_id", "in.(" + a + "," + b + ")"), P("order", "created_at.desc.nullslast"),
                          P("limit", "10")};
        // This overload sends no is_public filter and no limit, and puts creator_id before
        // soft_hidden.
        QTest::newRow("one creator, no limit or visibility") << "creator"
            << QueryPairs{P("select", kSelect), P("creator_id", "eq." + a), P("soft_hidden", "eq.false"),
                          P("order", "created_at.desc.nullslast")};
        // "  Love (Remix)\n" is trimmed, wrapped in % on each side and double-quoted, so its
        // parentheses stay inside the value of the or-group.
        QTest::newRow("search quotes the text") << "searchBrackets"
            << QueryPairs{P("select", kSelect), P("soft_hidden", "eq.false"), P("is_public", "eq.true"),
                          P("or", R"((title.ilike."%Love (Remix)%",genre.ilike."%Love (Remix)%"))"),
                          P("order", "play_count.desc.nullslast"), P("limit", "30")};
        // The comma in "rock, pop" becomes a space next to the existing one, so the pattern holds
        // two spaces and is quoted.
        QTest::newRow("search comma becomes space") << "searchComma"
            << QueryPairs{P("select", kSelect), P("soft_hidden", "eq.false"), P("is_public", "eq.true"),
                          P("or", R"((title.ilike."%rock  pop%",genre.ilike."%rock  pop%"))"),
                          P("order", "play_count.desc.nullslast"), P("limit", "5")};
        // "l_v%" has nothing to quote, and its _ and % are left in place, so they act as wildcards
        // inside the %...% pattern.
        QTest::newRow("search keeps wildcards") << "searchWildcards"
            << QueryPairs{P("select", kSelect), P("soft_hidden", "eq.false"), P("is_public", "eq.true"),
                          P("or", "(title.ilike.%l_v%%,genre.ilike.%l_v%%)"),
                          P("order", "play_count.desc.nullslast"), P("limit", "5")};
        // The given id is excluded with neq, and the rest are ordered by play count.
        QTest::newRow("related") << "related"
            << QueryPairs{P("select", kSelect), P("soft_hidden", "eq.false"), P("is_public", "eq.true"),
                          P("id", "neq.7"), P("order", "play_count.desc.nullslast"), P("limit", "6")};
    }

    void readsSendExactQueries()
    {
        QFETCH(QString, operation);
        QFETCH(QueryPairs, expected);
        // The table is empty, so fetchTrack(7) must fail as not found, and the list reads return
        // nothing.
        if (operation == "fetchTrack")
            QVERIFY(isNotFound(failureOf(m_catalog->fetchTrack(7))));
        else if (operation == "newest")
            run(m_catalog->fetchTracks(TrackSort::Newest, 20));
        else if (operation == "popular")
            run(m_catalog->fetchTracks(TrackSort::Popular, 40));
        else if (operation == "creators")
            run(m_catalog->fetchTracks(QList<QUuid>{kCreatorA, kCreatorB, kCreatorA}, 10));
        else if (operation == "creator")
            run(m_catalog->fetchTracks(kCreatorA));
        else if (operation == "searchBrackets")
            run(m_catalog->search(QStringLiteral("  Love (Remix)\n"), 30));
        else if (operation == "searchComma")
            run(m_catalog->search(QStringLiteral("rock, pop"), 5));
        else if (operation == "searchWildcards")
            run(m_catalog->search(QStringLiteral("l_v%"), 5));
        else if (operation == "related")
            run(m_catalog->relatedTracks(7, 6));
        else
            QFAIL("unknown operation");

        const RecordedRequest request = onlyTrackRequest();
        QCOMPARE(request.method, QStringLiteral("GET"));
        QCOMPARE(request.path, QStringLiteral("/rest/v1/tracks"));
        // The query is an ordered list of pairs, so the order of the parameters is checked too.
        QCOMPARE(request.query, expected);
        // No read asks for a row count.
        QVERIFY(!request.header("prefer").contains("count"));
    }

    // An empty creator list, empty search text and text made only of commas and white space all
    // return an empty list without any request.
    void noRequestForNothingToAsk()
    {
        QVERIFY(run(m_catalog->fetchTracks(QList<QUuid>{}, 10)).isEmpty());
        QVERIFY(run(m_catalog->search(QString(), 10)).isEmpty());
        QVERIFY(run(m_catalog->search(QStringLiteral(" ,, \n\t,"), 10)).isEmpty());
        QVERIFY(trackRequests().isEmpty());
    }

    void mapsRows()
    {
        // The fixed reply replaces the table, so these three rows arrive exactly as written,
        // whatever the filters.
        m_backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), Reply::json(json(
            "[{'id':11,'title':'夜明け','genre':'City Pop','art':'linear-gradient(135deg,#6E8BFF,#B96EFF)',"
            "  'audio_path':'u/a.mp3','duration_seconds':215,'play_count':1234,'like_count':56,'rating_avg':4.5,"
            "  'description':'説明','is_public':false,'created_at':'2025-01-02T03:04:05.123456+00:00',"
            "  'creator_id':'0b7d3c52-5f0e-4c1a-9a43-2f1a6d0e9a01','creation_origin':'human',"
            "  'creator':{'display_name':'ミカ','handle':'mika'}},"
            " {'id':12,'title':'b','genre':'','duration_seconds':0,'play_count':0,'like_count':0,"
            "  'created_at':'2025-03-07T09:30:00+09:00','creator_id':'6a1f2e33-8b44-4d55-a166-77e8f9a0b1c2',"
            "  'creator':null},"
            " {'id':13,'title':'c','genre':'Jazz','art':null,'duration_seconds':1,'play_count':2,'like_count':3,"
            "  'rating_avg':null,'is_public':null,'created_at':'yesterday','creator':{'display_name':'Ren'}}]")));

        const QList<Track> tracks = run(m_catalog->fetchTracks(TrackSort::Newest, 3));
        QCOMPARE(tracks.size(), 3);

        Track full;
        full.id = 11;
        full.title = QStringLiteral("夜明け");
        full.creatorID = kCreatorA;
        full.creatorName = QStringLiteral("ミカ");
        full.creatorHandle = QStringLiteral("mika");
        full.genre = QStringLiteral("City Pop");
        full.art = QStringLiteral("linear-gradient(135deg,#6E8BFF,#B96EFF)");
        full.audioPath = QStringLiteral("u/a.mp3");
        full.durationSeconds = 215;
        full.playCount = 1234;
        full.likeCount = 56;
        full.ratingAvg = 4.5;
        full.description = QStringLiteral("説明");
        full.isPublic = false;
        // The fraction .123456 is kept only to the millisecond, 123.
        full.createdAt = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 123), Qt::UTC);
        full.creationOrigin = QStringLiteral("human");
        QCOMPARE(tracks[0], full);

        // Missing "is_public", "rating_avg" and "art" take their defaults; a timestamp without a
        // fraction still parses; a missing creator leaves the names empty but keeps the id.
        Track minimal;
        minimal.id = 12;
        minimal.title = QStringLiteral("b");
        minimal.creatorID = kCreatorB;
        // 09:30 at +09:00 is 00:30 UTC on the same day.
        minimal.createdAt = QDateTime(QDate(2025, 3, 7), QTime(0, 30), Qt::UTC);
        QCOMPARE(tracks[1], minimal);
        QVERIFY(tracks[1].isPublic);
        QCOMPARE(tracks[1].ratingAvg, 0.0);

        // Nulls count as missing; an unreadable timestamp only loses the date.
        QCOMPARE(tracks[2].art, QString());
        QVERIFY(tracks[2].isPublic);
        QCOMPARE(tracks[2].ratingAvg, 0.0);
        // "yesterday" cannot be parsed, yet the row still decodes; only createdAt is left empty.
        QVERIFY(!tracks[2].createdAt);
        // Row 13 has no creator_id, so the id stays empty even though the embedded creator still
        // supplies the display name.
        QVERIFY(!tracks[2].creatorID);
        QCOMPARE(tracks[2].creatorName, QStringLiteral("Ren"));
        QCOMPARE(tracks[2].creatorHandle, QString());
        for (const Track &track : tracks)
            QVERIFY(!track.isTrending);
    }

    // Each row sets a reply body and status and the error kind expected. Missing or null required
    // fields, values of the wrong type, a creator id that is not a UUID and a body that is not a
    // list are decode errors. The 403 must become a BackendError that keeps its status and code.
    void failuresPassThrough_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("kind");
        const QByteArray good = "'id':1,'title':'a','genre':'g','duration_seconds':1,'play_count':1,'like_count':1";
        QTest::newRow("missing title") << QByteArray("[{'id':1,'genre':'g','duration_seconds':1,'play_count':1,'like_count':1}]")
                                       << 200 << "decode";
        QTest::newRow("null play_count") << QByteArray("[{'id':1,'title':'a','genre':'g','duration_seconds':1,'play_count':null,'like_count':1}]")
                                         << 200 << "decode";
        QTest::newRow("text like_count") << QByteArray("[{'id':1,'title':'a','genre':'g','duration_seconds':1,'play_count':1,'like_count':'1'}]")
                                         << 200 << "decode";
        QTest::newRow("invalid creator id") << "[{" + good + ",'creator_id':'nope'}]" << 200 << "decode";
        QTest::newRow("text is_public") << "[{" + good + ",'is_public':'yes'}]" << 200 << "decode";
        // The second row has only an id, and that one bad row fails the whole list instead of
        // being skipped.
        QTest::newRow("one bad row fails the list") << "[{" + good + "},{'id':2}]" << 200 << "decode";
        QTest::newRow("not a list") << QByteArray("{'id':1}") << 200 << "decode";
        QTest::newRow("permission") << QByteArray("{'code':'42501','message':'permission denied for table tracks'}")
                                    << 403 << "backend";
    }

    void failuresPassThrough()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, kind);
        Reply reply = Reply::json(json(body), status);
        m_backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), reply);
        const auto failure = failureOf(m_catalog->fetchTracks(TrackSort::Newest, 5));
        QVERIFY(failure);
        // The catch branch taken must match kind, so a decode error where a backend error is
        // expected fails the comparison.
        try {
            std::rethrow_exception(failure);
        } catch (const DecodeError &) {
            QCOMPARE(kind, QStringLiteral("decode"));
        } catch (const BackendError &error) {
            QCOMPARE(kind, QStringLiteral("backend"));
            QCOMPARE(error.status(), status);
            QVERIFY(error.mentions(QStringLiteral("42501")));
        }
    }

    void hiddenAndPrivateRows()
    {
        const QString b = kCreatorB.toString(QUuid::WithoutBraces);
        // Track 5 belongs to creator B and, from its id, is the newest. Tracks 3 and 4 are hidden
        // and track 2 is private.
        insertTracks({row(1, "public", 10), row(2, "private", 20, {{"is_public", false}}),
                      row(3, "hidden", 30, {{"soft_hidden", true}}),
                      row(4, "hidden private", 40, {{"soft_hidden", true}, {"is_public", false}}),
                      row(5, "other creator", 50, {{"creator_id", b}})});

        // Public lists give 5 then 1 by creation day. related(5) drops 5 itself, and the creator
        // filter drops B's track.
        QCOMPARE(idsOf(run(m_catalog->fetchTracks(TrackSort::Newest, 50))), (QList<qint64>{5, 1}));
        QCOMPARE(idsOf(run(m_catalog->relatedTracks(5, 50))), (QList<qint64>{1}));
        QCOMPARE(idsOf(run(m_catalog->fetchTracks(QList<QUuid>{kCreatorA}, 50))), (QList<qint64>{1}));
        // The studio's list shows private tracks, never hidden ones.
        QCOMPARE(idsOf(run(m_catalog->fetchTracks(kCreatorA))), (QList<qint64>{2, 1}));

        // A private track can still be fetched by id, with its creator's names joined in. The
        // hidden track 3 and the missing 99 both fail as not found.
        const Track privateTrack = run(m_catalog->fetchTrack(2));
        QCOMPARE(privateTrack.title, QStringLiteral("private"));
        QVERIFY(!privateTrack.isPublic);
        QCOMPARE(privateTrack.creatorName, QStringLiteral("ミカ"));
        QCOMPARE(privateTrack.creatorHandle, QStringLiteral("mika"));
        QVERIFY(isNotFound(failureOf(m_catalog->fetchTrack(3))));
        QVERIFY(isNotFound(failureOf(m_catalog->fetchTrack(99))));
    }

    // Track 3 (day 04) comes before track 1 (day 02), and the null-dated track 2 comes last.
    void nullsSortLast()
    {
        insertTracks({row(1, "dated", 1), row(2, "undated", 2, {{"created_at", QJsonValue()}}), row(3, "later", 3)});
        QCOMPARE(idsOf(run(m_catalog->fetchTracks(TrackSort::Newest, 10))), (QList<qint64>{3, 1, 2}));
    }

    // The popular list returns only trending tracks. One or two tracks are all kept, three keep
    // the top count and its ties, and forty keep the top sixteen and their ties.
    void trendingSelection_data()
    {
        QTest::addColumn<QList<qint64>>("playCounts");   // inserted in this order, ids from 1
        QTest::addColumn<QList<qint64>>("expected");     // ids returned, all trending

        QTest::newRow("none") << QList<qint64>{} << QList<qint64>{};
        QTest::newRow("one") << QList<qint64>{5} << QList<qint64>{1};
        QTest::newRow("two, both trending") << QList<qint64>{5, 9} << QList<qint64>{2, 1};
        QTest::newRow("three keep the top one") << QList<qint64>{10, 30, 20} << QList<qint64>{2};
        QTest::newRow("three with a tie at the top") << QList<qint64>{30, 10, 30} << QList<qint64>{1, 3};

        // 40 tracks: k = 16; the 17th ties with the 16th and is kept, the 18th is not.
        QList<qint64> forty;
        QList<qint64> expected;
        for (int i = 0; i < 40; ++i)
            forty.append(1000 - 10 * i);
        // Index 16 (id 17) gets index 15's count, 850, so ids 16 and 17 tie and id 18, at 830, is
        // the first left out.
        forty[16] = forty[15];
        for (int i = 0; i < 17; ++i)
            expected.append(i + 1);
        QTest::newRow("forty with a tie") << forty << expected;
    }

    void trendingSelection()
    {
        QFETCH(QList<qint64>, playCounts);
        QFETCH(QList<qint64>, expected);
        // Each count gets its own row, so ids start at 1 in insertion order.
        for (qsizetype i = 0; i < playCounts.size(); ++i)
            insertTracks({row(i + 1, QStringLiteral("t%1").arg(i + 1), playCounts[i])});

        const QList<Track> popular = run(m_catalog->fetchTracks(TrackSort::Popular, 40));
        QList<qint64> ids = idsOf(popular);
        // Equal play counts come back in the backend's order; only the set of ties matters.
        if (expected.size() == 2 && playCounts.size() == 3)
            std::sort(ids.begin(), ids.end());
        else if (expected.size() == 17)
            std::sort(ids.begin() + 15, ids.begin() + 17);
        QCOMPARE(ids, expected);
        for (const Track &track : popular)
            QVERIFY(track.isTrending);

        // Only the popular list marks tracks.
        for (const Track &track : run(m_catalog->fetchTracks(TrackSort::Newest, 40)))
            QVERIFY(!track.isTrending);
    }

    // Search is case-insensitive over title and genre and skips private and hidden rows. Results
    // are ordered by play count, so "love" gives Lovely (9) before Love (Remix) (5).
    void searchMatchesTitleAndGenre()
    {
        insertTracks({row(1, "Love (Remix)", 5), row(2, "Lovely", 9), row(3, "Quiet", 7, {{"genre", "Jazz"}}),
                      row(4, "Love (Remix) private", 50, {{"is_public", false}}),
                      row(5, "Love (Remix) hidden", 60, {{"soft_hidden", true}})});
        QCOMPARE(idsOf(run(m_catalog->search(QStringLiteral("Love (Remix)"), 10))), (QList<qint64>{1}));
        QCOMPARE(idsOf(run(m_catalog->search(QStringLiteral("love"), 10))), (QList<qint64>{2, 1}));
        QCOMPARE(idsOf(run(m_catalog->search(QStringLiteral("jazz"), 10))), (QList<qint64>{3}));
        // The _ matches a single character, which gives "Lovely" but not "Love (Remix)".
        QCOMPARE(idsOf(run(m_catalog->search(QStringLiteral("L_vely"), 10))), (QList<qint64>{2}));
        QCOMPARE(idsOf(run(m_catalog->search(QStringLiteral("love"), 1))), (QList<qint64>{2}));
        // The comma becomes a space, so the pattern "love  remix" has two spaces and matches no
        // title.
        QVERIFY(run(m_catalog->search(QStringLiteral("love, remix"), 10)).isEmpty());
    }

    // Only is_public is sent, in a PATCH filtered by id, and the stored row changes.
    void setPublic()
    {
        insertTracks({row(1, "a", 1)});
        run(m_catalog->setPublic(1, false));
        const RecordedRequest request = onlyTrackRequest();
        QCOMPARE(request.method, QStringLiteral("PATCH"));
        QCOMPARE(request.query, (QueryPairs{{"id", "eq.1"}}));
        // The representation is requested on writes; changesThatMatchNothingAreNotFound expects a
        // write that changes no row to fail as not found.
        QVERIFY(request.header("prefer").contains("return=representation"));
        QCOMPARE(QJsonDocument::fromJson(request.body).object(), (QJsonObject{{"is_public", false}}));
        QCOMPARE(storedTrack(1).value("is_public"), QJsonValue(false));
    }

    // A disengaged description is sent as JSON null and clears the stored text. An engaged but
    // empty one is sent as an empty string, so the two cases stay distinct.
    void updateTrack_data()
    {
        QTest::addColumn<OptText>("description");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QJsonValue>("stored");
        QTest::newRow("with description") << OptText(QStringLiteral("新しい説明"))
            << QJsonObject{{"title", "新"}, {"genre", "Jazz"}, {"description", "新しい説明"}, {"is_public", false}}
            << QJsonValue(QStringLiteral("新しい説明"));
        QTest::newRow("without description clears the stored one") << OptText()
            << QJsonObject{{"title", "新"}, {"genre", "Jazz"}, {"description", QJsonValue::Null}, {"is_public", false}}
            << QJsonValue(QJsonValue::Null);
        QTest::newRow("empty description is sent") << OptText(QString())
            << QJsonObject{{"title", "新"}, {"genre", "Jazz"}, {"description", ""}, {"is_public", false}} << QJsonValue(QString());
    }

    void updateTrack()
    {
        QFETCH(OptText, description);
        QFETCH(QJsonObject, body);
        QFETCH(QJsonValue, stored);
        // The stored description starts as "old", so each case shows what replaces it.
        insertTracks({row(1, "a", 1, {{"description", "old"}})});
        run(m_catalog->updateTrack(1, QStringLiteral("新"), QStringLiteral("Jazz"), description, false));
        const RecordedRequest request = onlyTrackRequest();
        QCOMPARE(request.method, QStringLiteral("PATCH"));
        QCOMPARE(request.query, (QueryPairs{{"id", "eq.1"}}));
        QVERIFY(request.header("prefer").contains("return=representation"));
        QCOMPARE(QJsonDocument::fromJson(request.body).object(), body);
        const QJsonObject saved = storedTrack(1);
        QCOMPARE(saved.value("title").toString(), QStringLiteral("新"));
        QCOMPARE(saved.value("description"), stored);
    }

    // The delete is filtered by id, so only row 1 goes and row 2 stays.
    void deleteTrack()
    {
        insertTracks({row(1, "a", 1), row(2, "b", 2)});
        run(m_catalog->deleteTrack(1));
        const RecordedRequest request = onlyTrackRequest();
        QCOMPARE(request.method, QStringLiteral("DELETE"));
        QCOMPARE(request.query, (QueryPairs{{"id", "eq.1"}}));
        QVERIFY(request.header("prefer").contains("return=representation"));
        QVERIFY(storedTrack(1).isEmpty());
        QVERIFY(!storedTrack(2).isEmpty());
    }

    void changesThatMatchNothingAreNotFound()
    {
        // Three writes to the missing id 99 each send exactly one request and fail as not found,
        // and the single stored row is left unchanged.
        insertTracks({row(1, "a", 1, {{"description", "old"}})});
        // A missing track, or one that row-level security hides from this user, changes no row.
        QVERIFY(isNotFound(failureOf(m_catalog->setPublic(99, false))));
        QVERIFY(isNotFound(failureOf(m_catalog->updateTrack(99, "x", "y", std::nullopt, true))));
        QVERIFY(isNotFound(failureOf(m_catalog->deleteTrack(99))));
        QCOMPARE(trackRequests().size(), 3);
        QCOMPARE(m_backend->tables().rows(QStringLiteral("tracks")).size(), 1);

        // A refusal the backend reports as an error stays that error.
        m_backend->route(QStringLiteral("PATCH"), QStringLiteral("/rest/v1/tracks"),
                         Reply::error(403, QJsonObject{{"code", "42501"}, {"message", "new row violates row-level security policy"}}));
        const auto failure = failureOf(m_catalog->setPublic(1, false));
        QVERIFY_THROWS_EXCEPTION(BackendError, std::rethrow_exception(failure));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(CatalogServiceTest)
#include "tst_catalogservice.moc"
