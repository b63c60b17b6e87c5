// ChartViewModel on the application's composition root over the local backend: the top 20, a
// failed load keeping the last good chart, and a cancelled load (also while the tracks are read)
// storing nothing.

#include "DiscoveryFixture.h"

#include "ChartViewModel.h"

#include "support/AppTestMain.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::test::run;
using kestro::test::shown;

// Each test starts the fixture, adds three chart places and makes the model in init(); cleanup()
// resets the model before stopping the fixture, so the model is gone before the fixture stops.
class ChartViewModelTest : public QObject {
    Q_OBJECT

private:
    test::DiscoveryFixture f;
    std::unique_ptr<ChartViewModel> m_model;

private slots:
    void init()
    {
        QVERIFY(f.start());
        // Rank r points at track 10 + r, so rank 3 is "Track 13", which loadsTheTopTwenty finds at
        // index 2.
        for (qint64 rank = 1; rank <= 3; ++rank) {
            f.addTrack(10 + rank, QStringLiteral("Track %1").arg(10 + rank));
            f.addChartPlace(rank, 10 + rank);
        }
        m_model = f.page<ChartViewModel>();
    }

    void cleanup()
    {
        m_model.reset();
        f.stop();
    }

    void loadsTheTopTwenty()
    {
        QSignalSpy loading(m_model.get(), &ChartViewModel::isLoadingChanged);
        run(m_model->load());
        // One change as the load starts and one as it ends.
        QCOMPARE(loading.size(), 2);
        QVERIFY(!m_model->isLoading());
        QCOMPARE(shown(m_model->errorMessage()), test::kNone);
        QCOMPARE(m_model->entries().size(), 3);
        QCOMPARE(m_model->entries().at(2).rank, qint64(3));
        QCOMPARE(m_model->entries().at(2).track.title, QStringLiteral("Track 13"));
        // The ranking is asked for 20 rows although the table holds only three.
        QCOMPARE(f.onlyRequest(QStringLiteral("chart_entries")).queryValue("limit"), QStringLiteral("20"));
        QCOMPARE(m_model->property("tracks").toList().size(), 3);
    }

    void noWeeklyRowsIsAnEmptyChartWithoutError()
    {
        // With the ranking table empty, the load is expected to end with no entries and no error
        // message.
        f.backend->tables().clear(QStringLiteral("chart_entries"));
        run(m_model->load());
        QVERIFY(m_model->entries().isEmpty());
        QCOMPARE(shown(m_model->errorMessage()), test::kNone);
    }

    void aFailedLoadKeepsTheLastChart()
    {
        run(m_model->load());
        const QList<RankedTrack> chart = m_model->entries();

        // Every later read of the ranking fails with "server exploded"; clearRoutes() below lifts
        // that, and the next load clears the message.
        f.failReads(QStringLiteral("chart_entries"));
        run(m_model->load());
        QVERIFY(!m_model->isLoading());
        QCOMPARE(shown(m_model->errorMessage()), QStringLiteral("server exploded"));
        QCOMPARE(m_model->entries(), chart);

        f.backend->clearRoutes();
        run(m_model->load());
        QCOMPARE(shown(m_model->errorMessage()), test::kNone);
    }

    void aReplacedLoadNeverWrites_data() { test::replacedLoadRows(); }

    void aReplacedLoadNeverWrites()
    {
        QFETCH(bool, throughThePage);
        // Replies for the table as the client sees them end.
        const test::EndedReplies ended(
            f.network(), [](const QUrl &url) { return url.path().endsWith(QStringLiteral("/chart_entries")); });
        // The first load's ranking answers empty, late; the second reads the table.
        f.answerEmptyAfter(QStringLiteral("chart_entries"), 400);
        // A load starts either as the page starts it or as a detached load task, one per data row.
        const auto start = [&] {
            if (throughThePage)
                m_model->startLoad();
            else
                detach(m_model->load());
        };
        start();
        // The route is cleared only once the first load's read is recorded, so that read still
        // gets the empty reply after 400 ms and the second load reads the three real rows.
        QTRY_COMPARE(f.requests(QStringLiteral("chart_entries")).size(), 1);
        f.backend->clearRoutes();
        start();
        // The second load is done before the first load's late reply has come in.
        QTRY_VERIFY(!m_model->isLoading() && m_model->entries().size() == 3);

        // The spies start after the second load, so they count only what the replaced load's late
        // reply does.
        QSignalSpy entries(m_model.get(), &ChartViewModel::entriesChanged);
        QSignalSpy loading(m_model.get(), &ChartViewModel::isLoadingChanged);
        // Until the replaced load's own reply has ended too.
        QTRY_COMPARE(ended.count(), 2);
        // The replaced load's reply has ended without changing the entries or the loading flag.
        QCOMPARE(entries.size(), 0);
        QCOMPARE(loading.size(), 0);
        QCOMPARE(m_model->entries().size(), 3);
    }

    void aCancelledLoadStoresNothing_data()
    {
        QTest::addColumn<QString>("heldPath");
        QTest::newRow("while the ranking is read") << "/rest/v1/chart_entries";
        QTest::newRow("while the tracks are read") << "/rest/v1/tracks";
    }

    void aCancelledLoadStoresNothing()
    {
        QFETCH(QString, heldPath);
        run(m_model->load());
        const QList<RankedTrack> chart = m_model->entries();
        // The new chart holds tracks 13 and 12, so it differs from the stored chart of 11 to 13.
        f.backend->tables().clear(QStringLiteral("chart_entries"));
        f.addChartPlace(1, 13);
        f.addChartPlace(2, 12);

        // The second track of the new chart is held, or the ranking itself.
        f.backend->route(QStringLiteral("GET"), heldPath, [](const RecordedRequest &request) {
            // The read of track 13 gets its row at once; every other request on the held path is
            // answered empty after 60 s, so the load is still waiting on it when it is cancelled.
            localbackend::Reply reply = localbackend::Reply::json(QJsonArray());
            if (request.path.endsWith("/tracks") && request.queryValue("id") == "eq.13")
                reply = localbackend::Reply::json(QJsonArray{QJsonObject{{"id", 13}, {"title", "Track 13"}, {"genre", "Pop"},
                                                                         {"duration_seconds", 1}, {"play_count", 0}, {"like_count", 0}}});
            else
                reply.delayMs = 60000;
            return reply;
        });
        CancellationSource source;
        // Watches only while the test runs: the sign-out after it asks the backend too.
        QObject watching;
        connect(f.backend.get(), &localbackend::LocalBackend::requestRecorded, &watching,
                [&](const RecordedRequest &request) {
                    // The cancel fires on the held request itself: the ranking read, or the read
                    // of track 12, never the read of track 13.
                    if (request.path == heldPath
                        && !(request.path.endsWith("/tracks") && request.queryValue("id") == "eq.13"))
                        source.cancel();
                });
        run(m_model->load(source.token()));
        QVERIFY(!m_model->isLoading());
        QCOMPARE(shown(m_model->errorMessage()), test::kNone);
        // The cancelled load keeps the chart from the first load and reports no error.
        QCOMPARE(m_model->entries(), chart);
    }
};

KESTRO_APP_TEST_MAIN(ChartViewModelTest)
#include "tst_chartviewmodel.moc"
