// The discovery view models on the offline app's sample data, signed in as its demo account: the
// home and discover screens have something in every section (the weekly chart: services_charts).

#include "DiscoverViewModel.h"
#include "HomeViewModel.h"

#include "backend/BackendClient.h"
#include "backend/auth/AuthClient.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/applemusic/AmChartsService.h"
#include "services/applemusic/AmPlayHistoryService.h"
#include "services/catalog/CatalogService.h"
#include "services/library/FollowSet.h"
#include "services/library/FollowsService.h"
#include "services/library/PlaylistsService.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace kestro;
using kestro::test::run;

namespace {

const QUuid kDemoProfile(QStringLiteral("52c96fe0-4c3a-57bd-b3f3-81cfeb792836"));

} // namespace

class SampleDataTest : public QObject {
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;
    std::unique_ptr<backend::BackendClient> m_client;
    std::unique_ptr<CatalogService> m_catalog;
    std::unique_ptr<FollowsService> m_follows;
    // The application's follow set, for the demo signed in.
    std::unique_ptr<FollowSet> m_followSet;
    std::unique_ptr<PlaylistsService> m_playlists;
    std::unique_ptr<AmChartsService> m_amCharts;
    std::unique_ptr<AmPlayHistoryService> m_history;

private slots:
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        m_client = std::make_unique<backend::BackendClient>(m_backend.baseUrl(), m_backend.publishableKey());
        const auto [email, password] = localbackend::demoAccount(localbackend::sampleFixture());
        run(m_client->auth().signInWithPassword(email, password));
        m_catalog = std::make_unique<CatalogService>(*m_client);
        m_follows = std::make_unique<FollowsService>(*m_client);
        m_followSet = std::make_unique<FollowSet>(*m_follows);
        m_followSet->setUser(kDemoProfile);
        m_playlists = std::make_unique<PlaylistsService>(*m_client, *m_catalog);
        m_amCharts = std::make_unique<AmChartsService>(*m_client);
        m_history = std::make_unique<AmPlayHistoryService>(*m_client, *m_catalog);
    }

    void home()
    {
        HomeViewModel home(*m_catalog, *m_follows, *m_playlists, *m_followSet, ChartService(*m_client, *m_catalog),
                           m_amCharts.get(), m_history.get());
        run(home.load(kDemoProfile));
        QVERIFY(!home.errorMessage());
        QVERIFY(home.featured());
        QVERIFY(home.allTracks().size() >= 30);
        QVERIFY(home.playlists().size() >= 3);
        QCOMPARE(home.chartTop().size(), 5);
        QCOMPARE(home.creators().size(), 5);
        QCOMPARE(home.amChart().size(), 25);
        QVERIFY(home.recentHistory().size() >= 2);
        QCOMPARE(home.followedCreatorIDs().size(), 3);
        QVERIFY(home.genres().size() >= 12);
        QVERIFY(home.mixedFeed().size() > home.tracks().size());

        run(home.select(HomeTab::Following, kDemoProfile));
        QVERIFY(!home.tracks().isEmpty());
        run(home.select(HomeTab::Trending, kDemoProfile));
        QVERIFY(!home.tracks().isEmpty());
    }

    void discoverEveryMood()
    {
        DiscoverViewModel discover(*m_catalog, *m_playlists, *m_follows, *m_followSet);
        run(discover.load(kDemoProfile));
        QVERIFY(!discover.errorMessage());
        QVERIFY(discover.tags().size() >= 10);
        QVERIFY(!discover.playlists().isEmpty());
        QVERIFY(!discover.creators().isEmpty());
        for (DiscoverMood mood : allDiscoverMoods()) {
            discover.setSelectedMood(mood);
            QVERIFY2(!discover.filteredTracks().isEmpty(), qPrintable(rawValue(mood)));
        }
    }
};

QTEST_GUILESS_MAIN(SampleDataTest)
#include "tst_sampledata.moc"
