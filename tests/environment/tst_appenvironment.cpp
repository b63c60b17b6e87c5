/*
 * Integration tests for AppEnvironment against a local backend started once per run. initTestCase
 * points KESTRO_BACKEND_URL, KESTRO_BACKEND_KEY and KESTRO_WEB_URL at that backend before any
 * environment is built, and init clears the recorded requests so each slot counts only its own
 * traffic. The slots check that building the root sends nothing and that one client built from the
 * configuration reaches every service and view model. They also check that an injected Platform
 * supplies the media players and the musickit layer, and that the keychain access group follows
 * KESTRO_KEYCHAIN_ACCESS_GROUP. main moves the config home to a temporary directory before
 * anything starts.
 */
#include "backend/BackendClient.h"
#include "backend/auth/SessionStorage.h"
#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "services/accounts/AuthService.h"
#include "services/albums/AlbumsService.h"
#include "services/accounts/AuthViewModel.h"
#include "services/accounts/EmailService.h"
#include "services/applemusic/AppleMusicAuthService.h"
#include "services/applemusic/AppleMusicPlaybackService.h"
#include "services/catalog/CatalogService.h"
#include "services/danmaku/AmDanmakuService.h"
#include "services/danmaku/DanmakuService.h"
#include "services/library/FollowSet.h"
#include "services/library/FollowsService.h"
#include "services/library/LikesService.h"
#include "services/library/LikesViewModel.h"
#include "services/library/PlaylistsService.h"
#include "services/playback/PlaybackConnectService.h"
#include "services/playback/PlayerViewModel.h"
#include "services/reviews/AmReviewsService.h"
#include "services/reviews/ReviewsService.h"
#include "support/ScriptedMediaPlayer.h"
#include "support/ScriptedMusicKit.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace kestro;

class TestAppEnvironment : public QObject
{
    Q_OBJECT

private:
    // Shared by all slots, so a route added in a slot must be removed before that slot ends for
    // later slots to see the plain backend.
    localbackend::LocalBackend m_backend;

private slots:
    void initTestCase()
    {
        // Must start before the variables are set, since the URL and key come from the running
        // backend.
        QVERIFY(m_backend.start());
        qputenv("KESTRO_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
        qputenv("KESTRO_BACKEND_KEY", m_backend.publishableKey().toUtf8());
        qputenv("KESTRO_WEB_URL", "https://kestro.example");
    }

    void init() { m_backend.clearRequests(); }

    // Building the root, letting the event loop run and tearing it down again must stay silent:
    // the first requests belong to the services when they are called.
    void constructionSendsNoRequest()
    {
        {
            AppEnvironment environment;
            // Half a second of event loop lets timers and queued calls fire, so a request that is
            // scheduled rather than sent at once is caught too.
            QTest::qWait(500);
            QCOMPARE(m_backend.requests().size(), 0);
        }
        // Checked again after destruction, so a request sent while tearing down also fails the
        // test.
        QTest::qWait(100);
        QCOMPARE(m_backend.requests().size(), 0);
    }

    void clientIsBuiltFromTheConfiguration()
    {
        AppEnvironment environment;
        // The services' one client (servicesShareTheOneClient).
        const backend::BackendClient &client = environment.authService().client();
        QCOMPARE(client.baseUrl(), m_backend.baseUrl());
        QCOMPARE(client.publishableKey(), m_backend.publishableKey());
        QCOMPARE(environment.webUrl(), QUrl(QStringLiteral("https://kestro.example")));

        // Expected client options: a redirect to the app's custom scheme, auto refresh on, and
        // sessions kept in the environment's own sessionStorage object, compared by address.
        const backend::AuthOptions &auth = client.options().auth;
        QCOMPARE(auth.redirectUrl, QUrl(QStringLiteral("com.orbem.kestro.mac://auth/callback")));
        QVERIFY(auth.autoRefresh);
        QCOMPARE(auth.storage, static_cast<backend::SessionStorage *>(&environment.sessionStorage()));
        QCOMPARE(environment.sessionStorage().serviceName(), QString::fromUtf8(AppEnvironment::keychainServiceName));

        const backend::RealtimeOptions &realtime = client.options().realtime;
        // Expected realtime timings: a 25 s heartbeat, a 7 s reconnect delay, a 10 s timeout, 5
        // join attempts and a 50 s wait before disconnecting once no channel remains.
        QCOMPARE(realtime.heartbeatInterval, std::chrono::milliseconds(25000));
        QCOMPARE(realtime.reconnectDelay, std::chrono::milliseconds(7000));
        QCOMPARE(realtime.timeoutInterval, std::chrono::milliseconds(10000));
        QCOMPARE(realtime.maxJoinAttempts, 5);
        QCOMPARE(realtime.disconnectOnEmptyChannelsAfter, std::chrono::milliseconds(50000));
        QVERIFY(realtime.connectOnSubscribe);
        QVERIFY(realtime.disconnectOnSessionLoss);
    }

    // Every service shares the one client (and, where it takes one, the one catalog).
    void servicesShareTheOneClient()
    {
        AppEnvironment environment;
        // Identity is compared by address, so a service holding its own copy of the client would
        // fail here.
        const backend::BackendClient *client = &environment.authService().client();
        QCOMPARE(environment.authService().oauthRedirectURL(), environment.oauthRedirectUrl());
        QVERIFY(!environment.authService().hasActiveOAuthFlow());
        QCOMPARE(&environment.catalogService().client(), client);
        QCOMPARE(&environment.albumsService().client(), client);
        QCOMPARE(&environment.albumsService().catalog(), &environment.catalogService());
        QCOMPARE(&environment.danmakuService().client(), client);
        QCOMPARE(&environment.amDanmakuService().client(), client);
        QCOMPARE(&environment.emailService().client(), client);
        QCOMPARE(&environment.reviewsService().client(), client);
        QCOMPARE(&environment.playlistsService().client(), client);
        QCOMPARE(&environment.playlistsService().catalog(), &environment.catalogService());
        QCOMPARE(&environment.likesService().client(), client);
        QCOMPARE(&environment.followsService().client(), client);
        // The likes start empty, not loaded, with nothing in flight.
        QCOMPARE(&environment.likesViewModel().likesService(), &environment.likesService());
        QVERIFY(environment.likesViewModel().likedIDs().isEmpty());
        QVERIFY(!environment.likesViewModel().isLoaded());
        QVERIFY(!environment.likesViewModel().lastError().has_value());
        QVERIFY(environment.likesViewModel().busyIDs().isEmpty());
        QCOMPARE(environment.likesViewModel().refreshGeneration(), 0);
        // The view models are also exposed as QObject properties, which must return the same
        // objects as the accessors.
        QCOMPARE(environment.property("likesViewModel").value<QObject *>(),
                 static_cast<QObject *>(&environment.likesViewModel()));
        // The follow set starts empty for nobody, on the one follows service.
        QCOMPARE(&environment.followSet().followsService(), &environment.followsService());
        QVERIFY(environment.followSet().followedIDs().isEmpty());
        QVERIFY(!environment.followSet().isLoaded());
        QVERIFY(!environment.followSet().user().has_value());
        QCOMPARE(environment.property("followSet").value<QObject *>(),
                 static_cast<QObject *>(&environment.followSet()));
        QCOMPARE(&environment.amReviewsService().client(), client);
        QCOMPARE(environment.amReviewsService().catalog(), &environment.catalogService());
        QCOMPARE(environment.emailService().apiBaseURL(), environment.webUrl());
        QCOMPARE(&environment.authViewModel().authService(), &environment.authService());
        // Before any call, the auth view model sits in Booting.
        QCOMPARE(environment.authViewModel().phase(), AuthViewModel::Phase::Booting);
        QCOMPARE(environment.property("authViewModel").value<QObject *>(),
                 static_cast<QObject *>(&environment.authViewModel()));
        QVERIFY(!environment.playerViewModel().hasNowPlaying());
        QCOMPARE(environment.property("playerViewModel").value<QObject *>(),
                 static_cast<QObject *>(&environment.playerViewModel()));
        // The player drives the one Apple Music engine and records plays through the one history.
        QVERIFY(environment.playerViewModel().appleMusicEngine() != nullptr);
        QVERIFY(environment.playerViewModel().playHistory() != nullptr);
        // An empty optional playingId means nothing is playing on the music engine yet.
        QCOMPARE(environment.appleMusicPlaybackService().playingId(), std::optional<QString>());
        // Playback-connect is attached to the player before any screen exists, unbound.
        QVERIFY(bool(environment.playerViewModel().connectHook()));
        QVERIFY(!environment.playbackConnectService().profileId().has_value());
        QCOMPARE(environment.property("playbackConnectService").value<QObject *>(),
                 static_cast<QObject *>(&environment.playbackConnectService()));
        QCOMPARE(environment.property("appleMusicAuthService").value<QObject *>(),
                 static_cast<QObject *>(&environment.appleMusicAuthService()));
        QCOMPARE(environment.property("appleMusicPlaybackService").value<QObject *>(),
                 static_cast<QObject *>(&environment.appleMusicPlaybackService()));
    }

    // Whoever makes the root decides where media plays and which music layer it reads: own tracks
    // and Apple Music previews play through the given media players, and the authorization and the
    // engine read the given layer.
    void takesThePlatformItIsGiven()
    {
        test::ScriptedMediaPlayers media;
        test::ScriptedMusicKit kit;
        // Platform carries the media player factory and the musickit layer, and the scripted
        // versions record what the environment asks of them.
        AppEnvironment environment(AppEnvironment::Platform{media.factory(), &kit});

        Track track;
        track.id = 7;
        track.title = QStringLiteral("波の音");
        track.audioPath = QStringLiteral("https://media.example/7.wav");
        // One own track makes exactly one media player, whose source is the track's audioPath.
        test::run(environment.playerViewModel().play(track, {track}));
        QCOMPARE(media.created.size(), 1);
        QCOMPARE(media.last()->source(), QUrl(QStringLiteral("https://media.example/7.wav")));

        // Not connected: the song plays as a preview, on a media player of the same source.
        AppleMusicSong song;
        song.id = QStringLiteral("1234");
        song.title = QStringLiteral("Song");
        song.previewUrl = QStringLiteral("https://audio.example/1234.m4a");
        // With the kit not authorized, play takes the Preview mode and opens a second media player
        // on previewUrl, and nothing is queued on the kit's player.
        const AmPlayOutcome preview = test::run(environment.appleMusicPlaybackService().play(song, true));
        QCOMPARE(preview.mode, AmEngineMode::Preview);
        QCOMPARE(media.created.size(), 2);
        QCOMPARE(media.last()->source(), QUrl(QStringLiteral("https://audio.example/1234.m4a")));
        QVERIFY(kit.scriptedPlayer.queue.isEmpty());

        // Connected with a subscription on the given layer: full playback through its player.
        kit.status = musickit::AuthorizationStatus::Authorized;
        kit.subscription = {true, false};
        musickit::Song catalogSong;
        catalogSong.id = song.id;
        catalogSong.title = song.title;
        kit.catalog.insert(song.id, {catalogSong});
        // refreshStatus runs before the second play, so the snapshot reports authorized with Full
        // capability.
        test::run(environment.appleMusicAuthService().refreshStatus());
        QVERIFY(environment.appleMusicAuthService().snapshot().authorized);
        QCOMPARE(environment.appleMusicAuthService().snapshot().capability, AppleMusicCapability::Full);
        const AmPlayOutcome full = test::run(environment.appleMusicPlaybackService().play(song, true));
        QCOMPARE(full.mode, AmEngineMode::Full);
        QCOMPARE(kit.scriptedPlayer.queue, QList<musickit::Song>{catalogSong});
        QVERIFY(kit.scriptedPlayer.log.contains(QStringLiteral("play")));
        // Full playback goes through the kit's player: the queue holds the catalog song, play is
        // logged and no third media player is made.
        QCOMPARE(media.created.size(), 2);
        // Stopped before the environment is destroyed at the end of the slot.
        test::run(environment.appleMusicPlaybackService().stop());
    }

    // The media players it makes itself fetch within the application's limits: an item whose
    // server says it is larger than an uploaded track may be fails, and the player stops.
    void itsOwnMediaPlayersKeepToTheUploadLimit()
    {
        localbackend::Reply huge;
        // The body is only 1024 bytes, so the oversize claim comes from the Content-Length header
        // alone.
        huge.body = QByteArray(1024, 'x');
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/media/huge.wav"),
                        huge.withHeader("Content-Type", "audio/wav").withHeader("Content-Length", "209715201"));
        AppEnvironment environment;
        Track track;
        track.id = 7;
        track.title = QStringLiteral("大きすぎる音");
        track.durationSeconds = 60;
        track.audioPath = m_backend.baseUrl().toString() + QStringLiteral("/media/huge.wav");
        PlayerViewModel &player = environment.playerViewModel();
        test::run(player.play(track, {track}));
        // Playback starts first and stops later, so the check below waits up to 15 s for playing
        // to end.
        QVERIFY(player.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 15000);
        // After stopping, the track stays current rather than being cleared.
        QCOMPARE(player.currentTrack()->id, qint64(7));
        m_backend.clearRoutes();
    }

    void keychainAccessGroupFollowsTheConfiguration_data()
    {
        QTest::addColumn<QByteArray>("configured");
        QTest::addColumn<std::optional<QString>>("expected");
        // An empty value counts as unset and leaves the keychain's default group.
        QTest::newRow("none: the keychain's default") << QByteArray() << std::optional<QString>();
        QTest::newRow("configured group") << QByteArray("ABCDE12345.com.orbem.kestro.mac")
                                          << std::optional<QString>(QStringLiteral("ABCDE12345.com.orbem.kestro.mac"));
    }

    void keychainAccessGroupFollowsTheConfiguration()
    {
        QFETCH(QByteArray, configured);
        QFETCH(std::optional<QString>, expected);
        qputenv("KESTRO_KEYCHAIN_ACCESS_GROUP", configured);
        AppEnvironment environment;
        // Unset straight after construction, and the expectations still hold, so the group is
        // taken when the environment is built.
        qunsetenv("KESTRO_KEYCHAIN_ACCESS_GROUP");
        QCOMPARE(environment.keychainAccessGroup(), expected);
        QCOMPARE(environment.sessionStorage().accessGroup(), expected);
        QCOMPARE(environment.sessionStorage().serviceName(), QString::fromUtf8(AppEnvironment::keychainServiceName));
    }
};

int main(int argc, char **argv)
{
    // The user defaults this run writes (playback-connect's device id) live in a directory of their own.
    QTemporaryDir configHome;
    // Set before QCoreApplication and the test object exist, so nothing reads the real user's
    // configuration directory.
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QCoreApplication app(argc, argv);
    TestAppEnvironment test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_appenvironment.moc"
