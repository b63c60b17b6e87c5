// ChartService against the local backend: the exact ranking query, tracks read one at a time in
// row order and numbered without gaps, a bad row failing the read, and a cancellation while the
// tracks are read ending the read instead of cutting the chart short.

#include "LibraryFixture.h"

#include "backend/BackendClient.h"
#include "base/ErrorHelpers.h"
#include "base/Errors.h"
#include "localbackend/SampleData.h"
#include "services/catalog/CatalogService.h"
#include "services/charts/ChartService.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::test::failureOf;
using kestro::test::QueryPairs;
using kestro::test::run;

// Registers QueryPairs with Qt's meta-type system so the type can be held in a QVariant, as QTest
// needs for values it carries.
Q_DECLARE_METATYPE(QueryPairs)

namespace {

using P = QPair<QString, QString>;

// Each per-track read goes to this path; route() overrides it and the finished-reply counter below
// matches replies against it.
const QString kTracksPath = QStringLiteral("/rest/v1/tracks");

// Ranks in chart order, so a comparison checks the numbering and the order at once, e.g. {1, 2,
// 3}.
QList<qint64> ranksOf(const QList<RankedTrack> &chart)
{
    QList<qint64> ranks;
    for (const RankedTrack &place : chart)
        ranks.append(place.rank);
    return ranks;
}

QList<QString> titlesOf(const QList<RankedTrack> &chart)
{
    QList<QString> titles;
    for (const RankedTrack &place : chart)
        titles.append(place.track.title);
    return titles;
}

// A "tracks" row as the catalog reads it.
QJsonObject trackRow(qint64 id)
{
    return QJsonObject{{"id", id}, {"title", QStringLiteral("Track %1").arg(id)}, {"genre", "Pop"},
                       {"duration_seconds", 180}, {"play_count", 0}, {"like_count", 0}};
}

// The id filter arrives as "eq.<id>", so dropping the first three characters leaves the number:
// "eq.12" gives 12, and a request without the filter gives 0.
qint64 requestedTrack(const RecordedRequest &request)
{
    return request.queryValue(QStringLiteral("id")).mid(3).toLongLong();   // "eq.<id>"
}

} // namespace

// Each test gets a fresh fixture from init() and loses it in cleanup(), so tables, routes and
// recorded requests never carry over between tests.
class ChartServiceTest : public QObject {
    Q_OBJECT

private:
    test::LibraryFixture f;
    // Destroyed in cleanup() before f.stop(), so the service never outlives the client and catalog
    // it was built on.
    std::unique_ptr<ChartService> m_service;

    // Writes a chart_entries row straight into the table; period defaults to weekly, so tests pass
    // "monthly" to add rows the weekly read must skip.
    void addPlace(qint64 rank, qint64 trackID, const QString &period = QStringLiteral("weekly"))
    {
        f.insert(QStringLiteral("chart_entries"),
                 QJsonObject{{"period", period}, {"rank", rank}, {"track_id", trackID}});
    }

    // Ids of the recorded tracks requests, in the order the backend recorded them, so tests can
    // assert both which tracks were read and in which order.
    QList<qint64> trackRequests() const
    {
        QList<qint64> ids;
        for (const RecordedRequest &request : f.requests(QStringLiteral("tracks")))
            ids.append(requestedTrack(request));
        return ids;
    }

private slots:
    void init()
    {
        QVERIFY(f.start());
        m_service = std::make_unique<ChartService>(*f.client, *f.catalog);
    }

    void cleanup()
    {
        m_service.reset();
        f.stop();
    }

    // Places go in as ranks 2, 1, 3 and a monthly rank 1 for track 13, so reading 11, 12, 13
    // proves the read both orders by rank and keeps to the weekly period.
    void readsTheWeeklyRankingThenEachTrack()
    {
        for (qint64 id : {11, 12, 13})
            f.addTrack(id, QStringLiteral("Track %1").arg(id));
        addPlace(2, 12);
        addPlace(1, 11);
        addPlace(3, 13);
        addPlace(1, 13, QStringLiteral("monthly"));
        // Clears what setup recorded so only weeklyChart's own requests are counted.
        f.clearRequests();

        const QList<RankedTrack> chart = run(m_service->weeklyChart(20));
        // The ranking read must send exactly these four pairs in this order, with the limit taken
        // from the argument 20.
        QCOMPARE(f.onlyRequest(QStringLiteral("chart_entries")).query,
                 (QueryPairs{P("select", "rank,track_id"), P("period", "eq.weekly"), P("order", "rank.asc.nullslast"),
                             P("limit", "20")}));
        QCOMPARE(trackRequests(), (QList<qint64>{11, 12, 13}));
        QCOMPARE(ranksOf(chart), (QList<qint64>{1, 2, 3}));
        QCOMPARE(titlesOf(chart), (QList<QString>{"Track 11", "Track 12", "Track 13"}));
        QCOMPARE(chart.first().track.id, qint64(11));
    }

    void noRowsRequestsNoTrack()
    {
        // Only a monthly row exists, so the weekly ranking is empty and no track read may follow.
        addPlace(1, 11, QStringLiteral("monthly"));
        f.clearRequests();
        QVERIFY(run(m_service->weeklyChart(5)).isEmpty());
        QVERIFY(f.requests(QStringLiteral("tracks")).isEmpty());
    }

    void unreadableTracksLeaveNoGap()
    {
        // Rank 2's track is gone and rank 4's is hidden: the ones after them move up.
        f.addTrack(11, QStringLiteral("Track 11"));
        f.addTrack(13, QStringLiteral("Track 13"));
        f.addTrack(14, QStringLiteral("Track 14"), QJsonObject{{"soft_hidden", true}});
        f.addTrack(15, QStringLiteral("Track 15"));
        for (qint64 rank : {1, 2, 3, 4, 5})
            addPlace(rank, 10 + rank);
        f.clearRequests();

        const QList<RankedTrack> chart = run(m_service->weeklyChart(5));
        QCOMPARE(trackRequests(), (QList<qint64>{11, 12, 13, 14, 15}));
        // All five tracks are requested, yet only 11, 13 and 15 come back, numbered 1 to 3 instead
        // of keeping their stored ranks 1, 3 and 5.
        QCOMPARE(ranksOf(chart), (QList<qint64>{1, 2, 3}));
        QCOMPARE(titlesOf(chart), (QList<QString>{"Track 11", "Track 13", "Track 15"}));
    }

    void aTrackThatFailsForAnyOtherReasonIsSkippedToo()
    {
        for (qint64 rank : {1, 2, 3})
            addPlace(rank, 10 + rank);
        // Replaces the tracks endpoint: track 12 gets a 500 and the others a row built by
        // trackRow, so the chart drops 12 just as it drops a missing track.
        f.backend->route(QStringLiteral("GET"), kTracksPath, [](const RecordedRequest &request) {
            if (requestedTrack(request) == 12)
                return Reply::error(500, QJsonObject{{"message", "database on fire"}});
            return Reply::json(QJsonArray{trackRow(requestedTrack(request))});
        });
        QCOMPARE(titlesOf(run(m_service->weeklyChart(5))), (QList<QString>{"Track 11", "Track 13"}));
    }

    // Each row adds one malformed second place: rank must be a whole number and track_id a number,
    // present and not null.
    void aBadRowFailsTheWholeRead_data()
    {
        QTest::addColumn<QJsonValue>("rank");
        QTest::addColumn<QJsonValue>("trackID");
        QTest::newRow("null rank") << QJsonValue(QJsonValue::Null) << QJsonValue(12);
        QTest::newRow("missing rank") << QJsonValue(QJsonValue::Undefined) << QJsonValue(12);
        QTest::newRow("fractional rank") << QJsonValue(1.5) << QJsonValue(12);
        QTest::newRow("text track id") << QJsonValue(2) << QJsonValue("12");
        QTest::newRow("null track id") << QJsonValue(2) << QJsonValue(QJsonValue::Null);
    }

    void aBadRowFailsTheWholeRead()
    {
        QFETCH(QJsonValue, rank);
        QFETCH(QJsonValue, trackID);
        QJsonObject bad{{"track_id", trackID}};
        // An undefined rank leaves the key out entirely rather than storing it, which is what the
        // "missing rank" row needs.
        if (!rank.isUndefined())
            bad.insert("rank", rank);
        // The reply replaces the table with one valid place and the bad one, so the failure comes
        // from reading the rows, not from the backend.
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/chart_entries"),
                         Reply::json(QJsonArray{QJsonObject{{"rank", 1}, {"track_id", 11}}, bad}));
        f.addTrack(11, QStringLiteral("Track 11"));
        const auto failure = failureOf(m_service->weeklyChart(20));
        QVERIFY(failure);
        QVERIFY(!isCancellationError(failure));
        // The whole ranking is checked before any track is read, so even the valid rank 1 gets no
        // track request.
        QVERIFY(f.requests(QStringLiteral("tracks")).isEmpty());
    }

    void aFailedRankingQueryIsThrownUnchanged()
    {
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/chart_entries"),
                         Reply::error(401, QJsonObject{{"message", "permission denied for table chart_entries"},
                                                       {"code", "42501"}}));
        // The ranking read's BackendError must reach the caller with the backend's code intact;
        // QFAIL marks a read that returned normally.
        try {
            run(m_service->weeklyChart(20));
            QFAIL("the read succeeded");
        } catch (const BackendError &error) {
            QCOMPARE(error.code(), QStringLiteral("42501"));
        }
    }

    // Seven places exist but the limit is 5, so the limit goes to the backend and nothing past
    // rank 5 is requested.
    void stopsAtTheLimitWithOneTrackRequestEach()
    {
        for (qint64 rank = 1; rank <= 7; ++rank) {
            f.addTrack(10 + rank, QStringLiteral("Track %1").arg(10 + rank));
            addPlace(rank, 10 + rank);
        }
        f.clearRequests();
        const QList<RankedTrack> chart = run(m_service->weeklyChart(5));
        QCOMPARE(f.onlyRequest(QStringLiteral("chart_entries")).queryValue("limit"), QStringLiteral("5"));
        QCOMPARE(trackRequests(), (QList<qint64>{11, 12, 13, 14, 15}));
        QCOMPARE(ranksOf(chart), (QList<qint64>{1, 2, 3, 4, 5}));
    }

    void tracksAreRequestedOneAtATime()
    {
        // Each track request must reach the backend only after the reply to the one before it has
        // finished on the client; a parallel read would send them all before any reply ends.
        for (qint64 rank = 1; rank <= 5; ++rank) {
            f.addTrack(10 + rank, QStringLiteral("Track %1").arg(10 + rank));
            addPlace(rank, 10 + rank);
        }
        // Counts tracks replies finished on the client; finishedAtArrival notes that count each
        // time the backend records a tracks request, giving {0, 1, 2, 3, 4} for a sequential read.
        int finishedTrackReplies = 0;
        QList<int> finishedAtArrival;
        connect(&f.client->network(), &QNetworkAccessManager::finished, this, [&](QNetworkReply *reply) {
            if (reply->url().path() == kTracksPath)
                ++finishedTrackReplies;
        });
        connect(f.backend.get(), &localbackend::LocalBackend::requestRecorded, this, [&](const RecordedRequest &request) {
            if (request.path == kTracksPath)
                finishedAtArrival.append(finishedTrackReplies);
        });
        f.backend->route(QStringLiteral("GET"), kTracksPath, [](const RecordedRequest &request) {
            Reply reply = Reply::json(QJsonArray{trackRow(requestedTrack(request))});
            // The 20 ms delay gives a parallel read time to send every request before the first
            // reply ends, which would show up as repeated zeros.
            reply.delayMs = 20;
            return reply;
        });
        QCOMPARE(run(m_service->weeklyChart(5)).size(), 5);
        QCOMPARE(finishedAtArrival, (QList<int>{0, 1, 2, 3, 4}));
    }

    void aCancellationWhileTracksAreReadEndsTheRead()
    {
        // The second track's reply is held; cancelling then must not yield a one-place chart.
        for (qint64 rank : {1, 2, 3})
            addPlace(rank, 10 + rank);
        // Track 12's reply is held for 60000 ms, so only the cancellation can end the read within
        // the test.
        f.backend->route(QStringLiteral("GET"), kTracksPath, [](const RecordedRequest &request) {
            Reply reply = Reply::json(QJsonArray{trackRow(requestedTrack(request))});
            if (requestedTrack(request) == 12)
                reply.delayMs = 60000;
            return reply;
        });
        CancellationSource source;
        // Cancels at the moment the backend records the request for track 12, while its reply is
        // still pending and track 11 is already read.
        connect(f.backend.get(), &localbackend::LocalBackend::requestRecorded, this, [&](const RecordedRequest &request) {
            if (request.path == kTracksPath && requestedTrack(request) == 12)
                source.cancel();
        });
        const auto failure = failureOf(m_service->weeklyChart(3, source.token()));
        QVERIFY(isCancellationError(failure));
        // Track 13 is never requested: the read stops at the cancellation instead of moving on.
        QCOMPARE(trackRequests(), (QList<qint64>{11, 12}));
    }

    void theSampleDataHasAWeeklyChart()
    {
        // What the offline app shows: the sample's weekly ranking, read as a listener would.
        localbackend::LocalBackend sample;
        localbackend::loadSampleData(sample);
        backend::BackendClient client(sample.baseUrl(), sample.publishableKey());
        CatalogService catalog(client);
        const QList<RankedTrack> chart = run(ChartService(client, catalog).weeklyChart(20));
        QCOMPARE(chart.size(), 20);
        // Twenty places whose last rank is 20, so the sample ranking reads back with no gap.
        QCOMPARE(ranksOf(chart).last(), qint64(20));
        QCOMPARE(chart.first().track.title, QStringLiteral("Tokyo Rain"));
        QCOMPARE(chart.first().track.creatorName, QStringLiteral("ネオン通り"));
    }
};

QTEST_GUILESS_MAIN(ChartServiceTest)
#include "tst_chartservice.moc"
