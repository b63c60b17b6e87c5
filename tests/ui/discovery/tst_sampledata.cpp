// The discovery view models on the offline app's sample data, signed in as its demo account: the
// home and discover screens have something in every section (the weekly chart: services_charts).

#include "DiscoverViewModel.h"
#include "HomeViewModel.h"

#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "models/GenreTaxonomy.h"
#include "services/accounts/AuthViewModel.h"
#include "support/AppTestMain.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QTest>

using namespace kestro;
using kestro::test::run;

namespace {

// The profile the demo account must resolve to once signed in; initTestCase checks it.
const QUuid kDemoProfile(QStringLiteral("52c96fe0-4c3a-57bd-b3f3-81cfeb792836"));

} // namespace

class SampleDataTest : public QObject {
    Q_OBJECT

private:
    // Declared before m_environment, so it is destroyed after it and the backend outlives the
    // composition root that talks to it.
    localbackend::LocalBackend m_backend;
    // The application's composition root, the demo signed in.
    std::unique_ptr<AppEnvironment> m_environment;

private slots:
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        // The address and key go into the process environment before AppEnvironment is constructed
        // two lines below.
        qputenv("KESTRO_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
        qputenv("KESTRO_BACKEND_KEY", m_backend.publishableKey().toUtf8());
        m_environment = std::make_unique<AppEnvironment>();
        // The demo account's email and password, taken from the sample fixture.
        const auto [email, password] = localbackend::demoAccount(localbackend::sampleFixture());
        run(m_environment->authViewModel().signIn(email, password));
        QCOMPARE(m_environment->authViewModel().profileID(), std::optional<QUuid>(kDemoProfile));
    }

    void cleanupTestCase()
    {
        // Signs out before the environment is destroyed, so no session is left for later runs.
        run(m_environment->authViewModel().signOut());
        m_environment.reset();
    }

    void home()
    {
        HomeViewModel home;
        home.setEnvironment(m_environment.get());
        run(home.load());
        QVERIFY(!home.errorMessage());
        QVERIFY(home.featured());
        QVERIFY(home.allTracks().size() >= 30);
        QVERIFY(home.playlists().size() >= 3);
        // These three sizes are exact: a top five, five creators and a chart of 25.
        QCOMPARE(home.chartTop().size(), 5);
        QCOMPARE(home.creators().size(), 5);
        QCOMPARE(home.amChart().size(), 25);
        QVERIFY(home.recentHistory().size() >= 2);
        QCOMPARE(home.followedCreatorIDs().size(), 3);
        QVERIFY(home.genres().size() >= 12);
        // The mixed feed must hold more than the track list alone.
        QVERIFY(home.mixedFeed().size() > home.tracks().size());

        // Each tab is loaded again and must still have tracks in the sample data.
        run(home.select(HomeTab::Following));
        QVERIFY(!home.tracks().isEmpty());
        run(home.select(HomeTab::Trending));
        QVERIFY(!home.tracks().isEmpty());
    }

    // Each sample track stores one genre, the display name its tags give, as an upload stores
    // it: Discover's tags are then one genre each.
    void tracksCarryOneGenreAsUploadsStoreIt()
    {
        // Reads the stored rows straight from the backend, not through the app.
        const QJsonArray tracks = m_backend.tables().rows(QStringLiteral("tracks"));
        QVERIFY(!tracks.isEmpty());
        for (const QJsonValue &track : tracks) {
            QStringList tags;
            for (const QJsonValue &tag : track[QStringLiteral("tags")].toArray())
                tags.append(tag.toString());
            const QString genre = track[QStringLiteral("genre")].toString();
            QVERIFY2(!tags.isEmpty(), qPrintable(genre));
            // The stored genre must equal what primaryGenreDisplayName derives from that track's
            // tags.
            QCOMPARE(std::optional<QString>(genre), primaryGenreDisplayName(tags));
        }

        DiscoverViewModel discover;
        discover.setEnvironment(m_environment.get());
        run(discover.load());
        // A comma would mean a tag joined from several genres.
        for (const QString &tag : discover.tags())
            QVERIFY2(!tag.contains(QLatin1Char(',')), qPrintable(tag));
    }

    void discoverEveryMood()
    {
        DiscoverViewModel discover;
        discover.setEnvironment(m_environment.get());
        run(discover.load());
        QVERIFY(!discover.errorMessage());
        QVERIFY(discover.tags().size() >= 10);
        QVERIFY(!discover.playlists().isEmpty());
        QVERIFY(!discover.creators().isEmpty());
        // Every mood must leave at least one track, and a failure names the mood by its raw value.
        for (DiscoverMood mood : allDiscoverMoods()) {
            discover.setSelectedMood(mood);
            QVERIFY2(!discover.filteredTracks().isEmpty(), qPrintable(rawValue(mood)));
        }
    }
};

KESTRO_APP_TEST_MAIN(SampleDataTest)
#include "tst_sampledata.moc"
