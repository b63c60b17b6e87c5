// The app's own services against the sample the offline app runs on, in the app's root view: the
// demo account signs in, an own track plays from the player bar and counts, and an Apple Music
// search finds songs whose preview plays in the bar, with the play recorded and the song's cache
// row filled in.

#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthViewModel.h"
#include "services/applemusic/AppleMusicCatalogService.h"
#include "services/catalog/CatalogService.h"
#include "services/playback/PlayerViewModel.h"
#include "support/AppTestMain.h"
#include "support/QmlHarness.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace kestro;
using kestro::test::child;

class OfflineAppTest : public QObject {
    Q_OBJECT

    localbackend::LocalBackend m_backend;

    int rowsWhere(const QString &table, const QString &column, const QJsonValue &value)
    {
        int count = 0;
        for (const QJsonValue &row : m_backend.tables().rows(table))
            count += row.toObject().value(column) == value ? 1 : 0;
        return count;
    }

private slots:
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        // "localhost" rather than 127.0.0.1: the stored session's keychain entry is named after the
        // host, so this test's sign-in never meets the sessions of the app tests running beside it.
        QUrl base = m_backend.baseUrl();
        base.setHost(QStringLiteral("localhost"));
        qputenv("KESTRO_BACKEND_URL", base.toString().toUtf8());
        qputenv("KESTRO_BACKEND_KEY", m_backend.publishableKey().toUtf8());
        qputenv("KESTRO_APPLE_MUSIC_API_URL", (m_backend.baseUrl().toString() + QStringLiteral("/applemusic")).toUtf8());
    }

    void ownTrackAndAppleMusicPreviewPlay()
    {
        AppEnvironment environment;
        test::QmlHarness h{QSize(1440, 900)};
        QQuickItem *root = h.createFile(QStringLiteral("Kestro/Shell/AppRootView.qml"),
                                        {{QStringLiteral("environment"), QVariant::fromValue(&environment)}});
        QVERIFY(root);
        const auto demo = localbackend::demoAccount(localbackend::sampleFixture());
        test::run(environment.authViewModel().signIn(demo.first, demo.second));
        QCOMPARE(environment.authViewModel().phase(), AuthViewModel::Phase::SignedIn);
        PlayerViewModel &player = environment.playerViewModel();
        auto barText = [&](const char *name) {
            QQuickItem *bar = child(root, "playerBar");
            QQuickItem *item = bar ? child(bar, name) : nullptr;
            return item && item->isVisible() ? item->property("text").toString() : QString();
        };

        const Track track = test::run(environment.catalogService().fetchTrack(5));
        QCOMPARE(track.creatorName, QStringLiteral("水城 ハル"));
        const qint64 playsBefore = track.playCount;
        player.play(track, {track}, false);
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying() && player.currentTime() > 0.5, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(test::run(environment.catalogService().fetchTrack(5)).playCount, playsBefore + 1, 5000);
        QTRY_COMPARE(barText("title"), track.title);
        QCOMPARE(barText("subtitle"), QStringLiteral("水城 ハル"));
        h.save(QStringLiteral("localbackend"), QStringLiteral("offline_own_track"));

        const QList<AppleMusicSong> songs = test::run(environment.appleMusicCatalogService().search(QStringLiteral("night"), 10));
        QVERIFY(songs.size() >= 2);
        const AppleMusicSong song = songs.first();
        QVERIFY(song.previewUrl && song.artworkUrlTemplate && song.artworkBgColor);
        QCOMPARE(rowsWhere(QStringLiteral("am_track_cache"), QStringLiteral("catalog_id"), song.id), 1);   // a chart song
        const QList<AppleMusicSong> japanese = test::run(environment.appleMusicCatalogService().search(QStringLiteral("また明日"), 5));
        QCOMPARE(japanese.size(), 1);

        // A song outside the charts: its play warms the shared cache through the edge function.
        const AppleMusicSong fresh = japanese.first();
        QCOMPARE(rowsWhere(QStringLiteral("am_track_cache"), QStringLiteral("catalog_id"), fresh.id), 0);
        player.playAppleMusic(fresh, {}, true);
        QTRY_VERIFY_WITH_TIMEOUT(player.isAppleMusicActive() && player.isPlaying() && player.currentTime() > 0.5, 20000);
        QCOMPARE(player.nowPlayingTitle(), QStringLiteral("また明日"));
        QTRY_COMPARE_WITH_TIMEOUT(rowsWhere(QStringLiteral("am_track_cache"), QStringLiteral("catalog_id"), fresh.id), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(rowsWhere(QStringLiteral("play_history"), QStringLiteral("am_catalog_id"), fresh.id), 1, 5000);
        QTRY_COMPARE(barText("title"), QStringLiteral("また明日"));
        QVERIFY(child(child(root, "playerBar"), "appleMusicBadge")->isVisible());
        QTest::qWait(300);   // the song's artwork
        h.save(QStringLiteral("localbackend"), QStringLiteral("offline_apple_music_preview"));
        player.togglePlayPause();
        test::run(environment.authViewModel().signOut());
    }
};

KESTRO_APP_TEST_MAIN(OfflineAppTest)
#include "tst_offlineapp.moc"
