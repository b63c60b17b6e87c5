// Play history: the recording procedures and the recent list with its one cache query.

#include "AppleMusicFixture.h"
#include "services/applemusic/AmPlayHistoryService.h"
#include "services/catalog/CatalogService.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::test::cacheRow;
using kestro::test::failureOf;
using kestro::test::run;

namespace {
const QString kCreator = QStringLiteral("0b7d3c52-5f0e-4c1a-9a43-2f1a6d0e9a01");
const QString kAt = QStringLiteral("2024-05-01T10:00:00+00:00");
}

// Each test slot gets a fresh backend and services from init, and cleanup tears them down, so no
// rows or routes carry over from one test to the next.
class PlayHistoryTest : public QObject {
    Q_OBJECT

    test::AppleMusicFixture m_fx;
    // The history service is built on this catalog service, so the catalog must outlive it;
    // cleanup resets the history first for that reason.
    std::unique_ptr<CatalogService> m_catalog;
    std::unique_ptr<AmPlayHistoryService> m_history;

    // Every track belongs to kCreator, whose profile init inserts. Passing hidden sets
    // soft_hidden, and recent then leaves plays of that track out, as id 43 shows below.
    void addTrack(qint64 id, bool hidden = false)
    {
        m_fx.backend->tables().insert("tracks", QJsonObject{{"id", id}, {"title", QStringLiteral("Own %1").arg(id)},
                                                            {"genre", "Pop"}, {"creator_id", kCreator},
                                                            {"soft_hidden", hidden}});
    }

    // The row is taken by value so a brace list from the caller can get played_at added. Recent
    // orders by played_at descending, so the timestamps passed here decide the expected order.
    void addPlay(const QString &playedAt, QJsonObject row)
    {
        row.insert("played_at", playedAt);
        m_fx.backend->tables().insert("play_history", row);
    }

private slots:
    void init()
    {
        QVERIFY(m_fx.start());
        // This profile is the creator of every track from addTrack.
        m_fx.backend->tables().insert("profiles", QJsonObject{{"id", kCreator}, {"display_name", "ミカ"}, {"handle", "mika"}});
        m_catalog = std::make_unique<CatalogService>(*m_fx.client);
        m_history = std::make_unique<AmPlayHistoryService>(*m_fx.client, *m_catalog);
    }

    // Teardown runs in reverse order of dependency: history, catalog, client, then the backend
    // they all talk to.
    void cleanup()
    {
        m_history.reset();
        m_catalog.reset();
        m_fx.client.reset();
        m_fx.backend.reset();
    }

    // Only a JSON true with status 200 gives true. The number 1, the text "true", an explicit
    // false and a 500 error all come back as false rather than as a failure.
    void recordingSendsTheParametersAndReadsTheBoolean_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("result");
        QTest::newRow("own, true") << "record_play" << QJsonValue(true) << 200 << true;
        QTest::newRow("own, false") << "record_play" << QJsonValue(false) << 200 << false;
        QTest::newRow("own, not a boolean") << "record_play" << QJsonValue(1) << 200 << false;
        QTest::newRow("own, failing") << "record_play" << QJsonValue(QJsonObject{{"message", "x"}}) << 500 << false;
        QTest::newRow("apple music, true") << "record_am_play" << QJsonValue(true) << 200 << true;
        QTest::newRow("apple music, text") << "record_am_play" << QJsonValue("true") << 200 << false;
    }

    void recordingSendsTheParametersAndReadsTheBoolean()
    {
        QFETCH(QString, procedure);
        QFETCH(QJsonValue, answer);
        QFETCH(int, status);
        QFETCH(bool, result);
        QJsonObject received;
        // The handler copies the call's arguments so the test can compare the exact parameters
        // sent.
        m_fx.backend->setProcedure(procedure, [&](const QJsonObject &args, const RecordedRequest &) {
            received = args;
            return Reply::json(answer, status);
        });
        const bool own = procedure == "record_play";
        // Own plays go through recordPlay with an integer id, Apple Music plays through
        // recordAppleMusicPlay with a string. " 123 " keeps its spaces in the expected arguments,
        // so the catalog id is sent untrimmed.
        const bool answered = own ? run(m_history->recordPlay(42)) : run(m_history->recordAppleMusicPlay(" 123 "));
        QCOMPARE(answered, result);
        QCOMPARE(received, (own ? QJsonObject{{"p_track_id", 42}} : QJsonObject{{"p_am_catalog_id", " 123 "}}));
    }

    // No procedure is registered here, and both recordings come back false instead of failing.
    void recordingWithoutTheProcedureIsFalse()
    {
        QCOMPARE(run(m_history->recordPlay(1)), false);
        QCOMPARE(run(m_history->recordAppleMusicPlay("1")), false);
    }

    // Whether a row is an Apple Music play depends on am_catalog_id, not on source. Rows with only
    // track_id count as own plays, whatever their source. Rows with neither id, and plays of
    // hidden tracks, are dropped, so nine rows give seven items.
    void recentResolvesBothKindsInRowOrder()
    {
        addTrack(42);
        addTrack(43, true);   // hidden: left out
        addTrack(44);
        // The title "Song 123" and artist "Artist 123" expected below come from what cacheRow
        // fills in. The overrides set the preview, the duration and is_available false.
        m_fx.backend->tables().insert("am_track_cache", cacheRow("123", QJsonObject{{"preview_url", "https://p/123.m4a"},
                                                                                   {"duration_ms", 201000},
                                                                                   {"is_available", false}}));
        // This row has no title or artist, so item 3 falls back to the catalog id as its title and
        // an empty artist.
        m_fx.backend->tables().insert("am_track_cache", QJsonObject{{"catalog_id", "124"}, {"storefront", "jp"},
                                                                    {"is_available", true}});
        addPlay("2024-05-01T10:00:09+00:00", {{"source", "apple_music"}, {"am_catalog_id", "123"}});
        addPlay("2024-05-01T10:00:08+00:00", {{"source", "kestro"}, {"track_id", 42}});
        // An id missing from the cache still gives an item: the id becomes its title, the artist
        // is empty, it has no preview or duration, and it counts as available.
        addPlay("2024-05-01T10:00:07+00:00", {{"source", "apple_music"}, {"am_catalog_id", "999"}});   // not cached
        addPlay("2024-05-01T10:00:06+00:00", {{"source", "apple_music"}, {"am_catalog_id", "124"}});   // no title
        addPlay("2024-05-01T10:00:05+00:00", {{"source", "apple_music"}, {"track_id", 44}});   // no am id: own
        addPlay("2024-05-01T10:00:04+00:00", {{"track_id", 42}});                               // no source: own
        addPlay("2024-05-01T10:00:03+00:00", {{"source", "kestro"}, {"track_id", 43}});         // hidden
        addPlay("2024-05-01T10:00:02+00:00", {{"source", "apple_music"}});                      // neither id
        addPlay("2024-05-01T10:00:01+00:00", {{"source", "apple_music"}, {"am_catalog_id", "123"}});

        const QList<RecentHistoryItem> items = run(m_history->recent(12));

        QStringList ids;
        for (const RecentHistoryItem &item : items)
            ids.append(item.id());
        // Ids take the form "am:<catalog id>:<played_at>" or "k:<track id>:<played_at>", so the
        // two plays of 123 and of 42 stay distinct.
        QCOMPARE(ids, (QStringList{"am:123:2024-05-01T10:00:09+00:00", "k:42:2024-05-01T10:00:08+00:00",
                                   "am:999:2024-05-01T10:00:07+00:00", "am:124:2024-05-01T10:00:06+00:00",
                                   "k:44:2024-05-01T10:00:05+00:00", "k:42:2024-05-01T10:00:04+00:00",
                                   "am:123:2024-05-01T10:00:01+00:00"}));
        QCOMPARE(items[0], RecentHistoryItem::appleMusic("2024-05-01T10:00:09+00:00", "123", "Song 123", "Artist 123",
                                                         std::nullopt, std::nullopt, "https://p/123.m4a", 201000, false));
        QCOMPARE(items[1].track.title, QStringLiteral("Own 42"));
        QCOMPARE(items[2], RecentHistoryItem::appleMusic("2024-05-01T10:00:07+00:00", "999", "999", "", std::nullopt,
                                                         std::nullopt, std::nullopt, std::nullopt, true));
        QCOMPARE(items[3].title, QStringLiteral("124"));
        QCOMPARE(items[3].artistName, QString());

        // The history is read once. The limit passed to recent is sent as is; with nine rows, 12
        // trims nothing.
        const auto historyReads = m_fx.requests("/rest/v1/play_history");
        QCOMPARE(historyReads.size(), 1);
        QCOMPARE(historyReads[0].query, (QList<QPair<QString, QString>>{
                                            {"select", "played_at,source,track_id,am_catalog_id"},
                                            {"order", "played_at.desc"}, {"limit", "12"}}));
        const auto cacheReads = m_fx.requests("/rest/v1/am_track_cache");
        QCOMPARE(cacheReads.size(), 1);
        // One cache query covers every Apple Music row in row order. The uncached 999 is included,
        // and the repeat of 123 is not removed.
        QCOMPARE(cacheReads[0].queryValue("catalog_id"), QStringLiteral("in.(123,999,124,123)"));
    }

    // An empty history gives an empty list. A history of own plays only never touches
    // am_track_cache.
    void noAppleMusicRowsMeansNoCacheQuery()
    {
        QVERIFY(run(m_history->recent(12)).isEmpty());
        addTrack(42);
        addPlay(kAt, {{"source", "kestro"}, {"track_id", 42}});
        const auto items = run(m_history->recent(5));
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].id(), "k:42:" + kAt);
        QVERIFY(m_fx.requests("/rest/v1/am_track_cache").isEmpty());
    }

    void failingCacheReadFailsTheList()
    {
        addPlay(kAt, {{"source", "apple_music"}, {"am_catalog_id", "1"}});
        m_fx.backend->route("GET", "/rest/v1/am_track_cache", Reply::json(QJsonObject{{"message", "down"}}, 500));
        // A failing cache read fails the whole list; the plays are not returned without their
        // metadata.
        QVERIFY(failureOf(m_history->recent(12)));
    }

    // An Apple Music item maps field for field to a chart entry with position 0, and its play time
    // becomes fetchedAt. An own-track item has no chart entry.
    void chartEntryOfAnAppleMusicItem()
    {
        const auto song = RecentHistoryItem::appleMusic(kAt, "123", "T", "A", "https://a/{w}x{h}.jpg", "#112233",
                                                        "https://p.m4a", 1000, false);
        AmChartEntry expected;
        expected.position = 0;
        expected.catalogId = "123";
        expected.title = "T";
        expected.artistName = "A";
        expected.artworkUrlTemplate = "https://a/{w}x{h}.jpg";
        expected.bgColor = "#112233";
        expected.previewUrl = "https://p.m4a";
        expected.isAvailable = false;
        expected.durationMs = 1000;
        expected.fetchedAt = kAt;
        QCOMPARE(song.amChartEntry(), std::optional<AmChartEntry>(expected));
        Track track;
        track.id = 42;
        QCOMPARE(RecentHistoryItem::kestro(kAt, track).amChartEntry(), std::nullopt);
    }
};

QTEST_MAIN(PlayHistoryTest)

#include "tst_playhistory.moc"
