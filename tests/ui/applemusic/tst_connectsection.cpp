// The Apple Music connect section: its status line and buttons for every state of the music
// layer (a scripted one, whose states include those Linux never reaches: full playback, a
// refusal), the busy guards, disconnecting with the engine's error and the player's song, and the
// section in the running app's linked-accounts sheet on the Linux music layer, connecting and
// disconnecting the demo account.

#include "ui/player/PlayerFixture.h"

#include "AppleMusicConnectModel.h"
#include "backend/BackendClient.h"
#include "base/UserDefaults.h"
#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "platform/musickit/MusicKit.h"
#include "services/accounts/AuthViewModel.h"
#include "services/applemusic/AppleMusicAuthService.h"
#include "services/applemusic/AppleMusicCacheService.h"
#include "services/applemusic/AppleMusicDeveloperTokenService.h"
#include "services/applemusic/AppleMusicPlaybackService.h"
#include "support/AppTestMain.h"
#include "support/QmlHarness.h"
#include "ui/applemusic/AppleMusicViewTest.h"
#include "support/ScriptedMediaPlayer.h"
#include "support/ScriptedMusicKit.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace kestro;
using kestro::musickit::AuthorizationStatus;
using kestro::test::child;
using kestro::test::shown;
using kestro::test::textOf;

namespace {

// Upper bound for the waits in the running-app test, where signing in, the sheet's loading and the
// backend's profile updates may take longer than the default five seconds of the QTRY macros.
constexpr int kWaitMs = 15000;

// The line connectStatus gives when the music layer is not authorized; the status table expects it
// also for a default-built snapshot.
const QString kNotAuthorized = QStringLiteral("未連携でも 30 秒プレビューは再生可能。フル再生には Team 署名ビルド + MusicKit "
                                              "capability + Apple Music サブスクリプションが必要です。");
// The line for an authorized user who can only play previews; those states also offer the
// subscribe button.
const QString kPreview = QStringLiteral("連携済み · canPlayCatalogContent=false のためプレビュー再生です。サブスク加入、"
                                        "または署名/MusicKit capability を確認してください。");
// The line for an authorized user with full playback, where only disconnect and refresh are
// offered.
const QString kFull = QStringLiteral("連携済み · フル再生できます（ApplicationMusicPlayer）。");
// The line shown whenever the app's own disconnect flag is set, whatever the music layer reports.
const QString kDisconnected = QStringLiteral("連携解除中（プレビューのみ）。フル再生するには再度「Apple Music と連携」してください。");

// The section under test, placed at 20,20 and 460 wide inside the 500 by 420 harness window; auth,
// playback and player come in as initial properties from Scripted::show.
const char *const kSectionQml = R"qml(
import Kestro.App
import Kestro.AppleMusic
AppleMusicConnectSection {
    x: 20; y: 20
    width: 460
}
)qml";

// The visible buttons, left to right.
QStringList buttons(QQuickItem *section)
{
    // Labels come out in the fixed order connect, disconnect, subscribe, refresh, so the tests can
    // compare whole lists; hidden buttons are skipped.
    QStringList labels;
    for (const char *name : {"connectButton", "disconnectButton", "subscribeButton", "refreshButton"}) {
        if (shown(section, name))
            labels.append(textOf(child(section, name), "label"));
    }
    return labels;
}



// The same id as the catalog entry the disconnect test scripts, so the engine and player can
// resolve and play it.
AppleMusicSong chartSong()
{
    AppleMusicSong song;
    song.id = QStringLiteral("1700000001");
    song.title = QStringLiteral("夜の向こうへ");
    song.artistName = QStringLiteral("Yoru Ensemble");
    song.previewUrl = QStringLiteral("http://127.0.0.1:9/preview.wav");
    return song;
}

} // namespace

// Each test builds its own Scripted set or app environment; only the local backend, started once
// in initTestCase, is shared across the whole class.
class ConnectSectionTest : public QObject
{
    Q_OBJECT

    localbackend::LocalBackend m_backend;

    // The Apple Music services over a music layer the test scripts, and a player that plays
    // Apple Music without sound.
    struct Scripted {
        // Declared before defaults so the directory exists when the defaults file is opened; each
        // Scripted has its own file, so the disconnect flag never carries over to the next test.
        QTemporaryDir dir;
        // Declared before tokens and cache, which take it by reference in their initializers.
        backend::BackendClient client;
        UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
        AppleMusicDeveloperTokenService tokens{client};
        AppleMusicCacheService cache{client};
        test::ScriptedMusicKit kit;
        test::ScriptedMediaPlayers previews;
        // Built in the constructor body, after cache, kit and defaults exist.
        std::unique_ptr<AppleMusicAuthService> auth;
        // Needs the auth service, so it is created after auth in the constructor body.
        std::unique_ptr<AppleMusicPlaybackService> engine;
        test::SilentEngine silent;
        PlayerViewModel player;
        // Declared last so it is destroyed first, taking the QML section down before the services
        // and player it holds pointers to.
        test::QmlHarness h{QSize(500, 420)};
        QQuickItem *section = nullptr;

        // appDisconnected presets the app's own disconnect flag in the defaults before the auth
        // service reads them.
        Scripted(const QUrl &backendUrl, const QString &key, bool appDisconnected = false)
            : client(backendUrl, key)
        {
            // Set before the auth service is created, so the service starts out seeing the flag.
            defaults.setAppleMusicAppDisconnected(appDisconnected);
            auth = std::make_unique<AppleMusicAuthService>(cache, kit, defaults);
            // The preview player factory lets the engine create scripted media players instead of
            // real ones.
            engine = std::make_unique<AppleMusicPlaybackService>(*auth, cache, tokens, kit, previews.factory());
            player.attach(&silent, nullptr);
        }

        QQuickItem *show()
        {
            // The section receives raw pointers to the services and player; they stay owned by
            // this struct.
            section = h.create(QString::fromUtf8(kSectionQml), 0, 0,
                               {{QStringLiteral("auth"), QVariant::fromValue(auth.get())},
                                {QStringLiteral("playback"), QVariant::fromValue(engine.get())},
                                {QStringLiteral("player"), QVariant::fromValue(&player)}});
            // Also kept in the section member; callers check it for null before use.
            return section;
        }
    };

private slots:
    void initTestCase()
    {
        // The sample data is loaded before the server starts so the first request already sees it.
        localbackend::loadSampleData(m_backend);
        QVERIFY(m_backend.start());
        // Points the app's configuration at this backend, which the app environment in the
        // linked-accounts test relies on.
        test::pointAppAt(m_backend);
    }

    // The status line and buttons by state: the first line that applies wins.
    void statusTable()
    {
        using applemusic::ConnectStatus;
        using applemusic::connectStatus;
        // The rows of the table, in order: not authorized, preview, full, and an authorized pair
        // of flags that still reports no capability.
        const AppleMusicAuthSnapshot notAuthorized{true, false, AppleMusicCapability::Unauthorized};
        const AppleMusicAuthSnapshot preview{true, true, AppleMusicCapability::Preview};
        const AppleMusicAuthSnapshot full{true, true, AppleMusicCapability::Full};
        const AppleMusicAuthSnapshot oddlyUnauthorized{true, true, AppleMusicCapability::Unauthorized};

        // The three flags of ConnectStatus line up with which of connect, disconnect and subscribe
        // the section shows, as the rows of the per-state test confirm.
        QCOMPARE(connectStatus(false, notAuthorized), (ConnectStatus{kNotAuthorized, true, false, false}));
        // A default snapshot falls into the not-authorized line as well.
        QCOMPARE(connectStatus(false, AppleMusicAuthSnapshot{}), (ConnectStatus{kNotAuthorized, true, false, false}));
        QCOMPARE(connectStatus(false, preview), (ConnectStatus{kPreview, false, true, true}));
        QCOMPARE(connectStatus(false, full), (ConnectStatus{kFull, false, true, false}));
        // With authorized flags but an Unauthorized capability the text is a short fallback while
        // disconnect stays offered and subscribe does not.
        QCOMPARE(connectStatus(false, oddlyUnauthorized), (ConnectStatus{QStringLiteral("未連携"), false, true, false}));
        // The application's disconnect wins over every other line.
        QCOMPARE(connectStatus(true, notAuthorized), (ConnectStatus{kDisconnected, true, false, false}));
        // Only the text is checked here; the button flags for the disconnected case are covered in
        // the row above.
        QCOMPARE(connectStatus(true, preview).text, kDisconnected);
        QCOMPARE(connectStatus(true, full).text, kDisconnected);
    }

    // The section for each state of the music layer, read as the section appears.
    void sectionPerMusicLayerState_data()
    {
        // Kept as int, since the data table stores the authorization status as a plain number and
        // the test casts it back.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("canPlayCatalog");
        QTest::addColumn<bool>("subscriptionFails");
        QTest::addColumn<bool>("appDisconnected");
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<QStringList>("buttons");
        // The buttons expected whenever the section offers connecting: the connect button and
        // refresh.
        const QStringList connect{QStringLiteral("Apple Music と連携"), QStringLiteral("状態を再取得")};
        const int notDetermined = int(AuthorizationStatus::NotDetermined);
        const int authorized = int(AuthorizationStatus::Authorized);
        QTest::newRow("not determined") << notDetermined << false << false << false << kNotAuthorized << connect;
        QTest::newRow("denied") << int(AuthorizationStatus::Denied) << false << false << false << kNotAuthorized << connect;
        QTest::newRow("authorized, preview")
            << authorized << false << false << false << kPreview
            << QStringList{QStringLiteral("連携を解除"), QStringLiteral("Apple Music に加入"), QStringLiteral("状態を再取得")};
        // A subscription read that throws still ends on the preview line with the subscribe
        // button, the same as a readable subscription without catalog playback.
        QTest::newRow("authorized, subscription unreadable")
            << authorized << false << true << false << kPreview
            << QStringList{QStringLiteral("連携を解除"), QStringLiteral("Apple Music に加入"), QStringLiteral("状態を再取得")};
        QTest::newRow("authorized, full")
            << authorized << true << false << false << kFull
            << QStringList{QStringLiteral("連携を解除"), QStringLiteral("状態を再取得")};
        // Full playback from the music layer is overridden by the app flag: the disconnected line
        // and the connect buttons.
        QTest::newRow("disconnected in the app") << authorized << true << false << true << kDisconnected << connect;
    }
    void sectionPerMusicLayerState()
    {
        QFETCH(int, status);
        QFETCH(bool, canPlayCatalog);
        QFETCH(bool, subscriptionFails);
        QFETCH(bool, appDisconnected);
        QFETCH(QString, statusText);
        QFETCH(QStringList, buttons);

        // A fresh set per data row, with the app flag applied before anything reads the defaults.
        Scripted s(m_backend.baseUrl(), m_backend.publishableKey(), appDisconnected);
        s.kit.status = AuthorizationStatus(status);
        s.kit.subscription = {canPlayCatalog, false};
        // When set, reading the subscription throws this platform error instead of answering.
        if (subscriptionFails)
            s.kit.subscriptionFailure = std::make_exception_ptr(musickit::PlatformError(QStringLiteral("unreadable"),
                                                                                       QStringLiteral("MusicKit"), 1));
        QQuickItem *section = s.show();
        QVERIFY(section);
        // The section starts the auth read as it appears; comparing before it is ready would see
        // the default snapshot instead of the scripted state.
        QTRY_VERIFY(s.auth->ready());   // the appearance read the state
        QCOMPARE(textOf(section, "statusText"), statusText);
        // Qualified because the fetched QStringList named buttons hides the free function of the
        // same name.
        QCOMPARE(::buttons(section), buttons);
        // The note and the privacy settings button appear exactly in the disconnected row.
        QCOMPARE(shown(section, "disconnectedNote"), appDisconnected);
        QCOMPARE(shown(section, "privacySettingsButton"), appDisconnected);
        QVERIFY(!shown(section, "lastError"));
        QVERIFY(!shown(section, "engineError"));
        // The screenshot name comes from the data tag with spaces turned into underscores and
        // commas dropped, for example "authorized, preview" becomes connect_authorized_preview.
        s.h.save(QStringLiteral("ui_applemusic"),
                 QStringLiteral("connect_") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')).remove(QLatin1Char(',')));
    }

    // Connecting: busy while it runs (the connect button says so and is disabled; refreshing
    // still works); a refusal leaves the service's message in pink. Connecting again succeeds.
    void connectingAndARefusal()
    {
        // Default scripted state: the music layer is not authorized.
        Scripted s(m_backend.baseUrl(), m_backend.publishableKey());
        QQuickItem *section = s.show();
        QTRY_VERIFY(s.auth->ready());
        // The next authorization request will be refused.
        s.kit.requestAnswer = AuthorizationStatus::Denied;
        // What the buttons show the moment the request turns busy (a music layer that answers
        // at once may finish it within the click).
        std::optional<QString> labelWhileBusy;
        std::optional<bool> connectEnabledWhileBusy;
        std::optional<bool> refreshEnabledWhileBusy;
        // Recorded on the first switch to busy only; checking after the click could miss the busy
        // state entirely. The section as context drops the connection when it is destroyed.
        QObject::connect(s.auth.get(), &AppleMusicAuthService::isBusyChanged, section, [&] {
            if (s.auth->isBusy() && !labelWhileBusy) {
                labelWhileBusy = textOf(child(section, "connectButton"), "label");
                connectEnabledWhileBusy = child(section, "connectButton")->isEnabled();
                refreshEnabledWhileBusy = child(section, "refreshButton")->isEnabled();
            }
        });
        s.h.click(child(section, "connectButton"));
        // The request is done once busy goes false, whether it failed or not.
        QTRY_VERIFY(!s.auth->isBusy());
        QCOMPARE(labelWhileBusy, std::optional<QString>(QStringLiteral("連携中…")));
        QCOMPARE(connectEnabledWhileBusy, std::optional<bool>(false));
        QCOMPARE(refreshEnabledWhileBusy, std::optional<bool>(true));
        // A refusal leaves the section on the not-authorized line.
        QCOMPARE(textOf(section, "statusText"), kNotAuthorized);
        QVERIFY(shown(section, "lastError"));
        QCOMPARE(textOf(section, "lastError"), QStringLiteral("Apple Music のアクセスが拒否されました。システム設定を確認してください。"));
        s.h.save(QStringLiteral("ui_applemusic"), QStringLiteral("connect_refused"));

        // Second attempt: authorized, with a subscription that only yields previews.
        s.kit.requestAnswer = AuthorizationStatus::Authorized;
        s.kit.subscription = {false, true};
        s.h.click(child(section, "connectButton"));
        // Checked right after the click, before the request can finish, so the old error is gone
        // as soon as the new request starts.
        QVERIFY(!shown(section, "lastError"));   // cleared as the request starts
        QTRY_VERIFY(!s.auth->isBusy());
        QCOMPARE(textOf(section, "statusText"), kPreview);
        // Once the request is no longer busy, the label is back to its idle text.
        QCOMPARE(textOf(child(section, "connectButton"), "label"), QStringLiteral("Apple Music と連携"));
    }

    // A connect running while the user is authorized with previews: the disconnect button is
    // disabled, subscribing and refreshing stay usable.
    void busyGuardsOnlyConnectAndDisconnect()
    {
        Scripted s(m_backend.baseUrl(), m_backend.publishableKey());
        // Starts in the preview state, so disconnect, subscribe and refresh are all visible.
        s.kit.status = AuthorizationStatus::Authorized;
        s.kit.subscription = {false, true};
        QQuickItem *section = s.show();
        QTRY_COMPARE(textOf(section, "statusText"), kPreview);
        QList<QUrl> opened;
        // Captures opened URLs instead of leaving the app.
        s.auth->setUrlOpener([&](const QUrl &url) { opened.append(url); });

        // The service pointer goes in as a parameter so the coroutine frame holds its own copy,
        // and detaching leaves the request running so the section can be checked while it is busy.
        detach([](AppleMusicAuthService *auth) -> QCoro::Task<void> { co_await auth->requestAuthorization(); }(s.auth.get()));
        // The scripted request has not finished at this point, so the service is still busy.
        QVERIFY(s.auth->isBusy());
        QVERIFY(!child(section, "disconnectButton")->isEnabled());
        QVERIFY(child(section, "subscribeButton")->isEnabled());
        QVERIFY(child(section, "refreshButton")->isEnabled());
        s.h.click(child(section, "subscribeButton"));
        // Subscribing calls the URL opener straight away, even during the busy request.
        QCOMPARE(opened.size(), 1);
        QTRY_VERIFY(!s.auth->isBusy());
        // Disconnect comes back once the request ends.
        QVERIFY(child(section, "disconnectButton")->isEnabled());
    }

    // Disconnecting while the engine holds an error and the player a song: busy meanwhile (the
    // disconnect button disabled, subscribe and refresh not), then the disconnected line with the
    // note; the song stops, the engine's error line goes, and the privacy settings action asks for
    // the app's own connection panel.
    void disconnectingStopsAndClears()
    {
        Scripted s(m_backend.baseUrl(), m_backend.publishableKey());
        s.kit.status = AuthorizationStatus::Authorized;
        // Catalog playback allowed, which yields the full line.
        s.kit.subscription = {true, false};
        // Full playback through the scripted player fails, which leaves the engine with an error.
        s.kit.scriptedPlayer.playFailure = std::make_exception_ptr(musickit::PlatformError(QStringLiteral("refused"),
                                                                                          QStringLiteral("MusicKit"), 5));
        s.kit.catalog.insert(QStringLiteral("1700000001"),
                             {musickit::Song{QStringLiteral("1700000001"), QStringLiteral("夜の向こうへ"),
                                             QStringLiteral("Yoru Ensemble"), 150}});
        // Reads the scripted state before playing, so the engine sees an authorized user.
        test::run(s.auth->refreshStatus());
        test::run(s.engine->play(chartSong(), true));
        // Precondition for the engineError checks below.
        QVERIFY(s.engine->lastEngineError().has_value());
        // A refusal leaves the service's message next to the engine's.
        s.kit.requestAnswer = AuthorizationStatus::Denied;
        // A refused request sets the service's lastError.
        test::run(s.auth->requestAuthorization());
        s.kit.status = AuthorizationStatus::Authorized;
        // The music layer is authorized again, so the section can read the full line while the
        // refusal's error is still there.
        test::run(s.auth->refreshStatus());
        // The player now holds an Apple Music song, which the disconnect has to stop.
        s.player.playAppleMusic(chartSong(), {}, true);
        QTRY_VERIFY(s.player.isPlaying());

        QQuickItem *section = s.show();
        // Retried because the section may read the state after it appears.
        QTRY_COMPARE(textOf(section, "statusText"), kFull);
        QVERIFY(shown(section, "lastError"));
        QVERIFY(shown(section, "engineError"));
        // The service's error is laid out above the engine's.
        QVERIFY(child(section, "lastError")->y() < child(section, "engineError")->y());
        QCOMPARE(textOf(section, "engineError"), *s.engine->lastEngineError());
        s.h.save(QStringLiteral("ui_applemusic"), QStringLiteral("connect_errors"));

        // What the buttons allow the moment the disconnect turns busy (it may finish within the
        // click on a music layer that answers at once).
        std::optional<bool> disconnectEnabledWhileBusy;
        std::optional<bool> refreshEnabledWhileBusy;
        // Same first-busy capture as in the connect test.
        QObject::connect(s.auth.get(), &AppleMusicAuthService::isBusyChanged, section, [&] {
            if (s.auth->isBusy() && !disconnectEnabledWhileBusy) {
                disconnectEnabledWhileBusy = child(section, "disconnectButton")->isEnabled();
                refreshEnabledWhileBusy = child(section, "refreshButton")->isEnabled();
            }
        });
        s.h.click(child(section, "disconnectButton"));
        QTRY_VERIFY(!s.auth->isBusy());
        QCOMPARE(disconnectEnabledWhileBusy, std::optional<bool>(false));
        QCOMPARE(refreshEnabledWhileBusy, std::optional<bool>(true));
        QCOMPARE(textOf(section, "statusText"), kDisconnected);
        // After a disconnect the section offers connecting again.
        QCOMPARE(buttons(section), (QStringList{QStringLiteral("Apple Music と連携"), QStringLiteral("状態を再取得")}));
        QVERIFY(shown(section, "disconnectedNote"));
        QVERIFY(shown(section, "privacySettingsNote"));   // where the permission is taken back here
        QVERIFY(!shown(section, "engineError"));
        // Disconnecting clears the player's Apple Music item and stops playback.
        QVERIFY(!s.player.amNowPlaying());
        QVERIFY(!s.player.isPlaying());
        // The scripted player recorded a stop call.
        QVERIFY(s.kit.scriptedPlayer.log.contains(QStringLiteral("stop")));
        // The disconnect is written to the defaults, so it is still in effect when the service
        // reads them again.
        QVERIFY(s.defaults.appleMusicAppDisconnected());
        s.h.save(QStringLiteral("ui_applemusic"), QStringLiteral("connect_disconnected"));

        int panelRequests = 0;
        // No context object; the lambda is used only within this test.
        QObject::connect(s.auth.get(), &AppleMusicAuthService::connectionPanelRequested, [&] { ++panelRequests; });
        s.h.click(child(section, "privacySettingsButton"));
        // One click gives one panel request.
        QCOMPARE(panelRequests, 1);
    }

    // In the running app: the linked-accounts sheet holds the section; the demo account connects
    // on the Linux music layer (previews only), which flags its profile, subscribes on the web,
    // and disconnects; a new presentation reads the state again.
    void linkedAccountsSheetConnectsTheDemoAccount()
    {
        AppEnvironment environment;
        // Signing out first gives the sign-in below the same starting point whatever session the
        // environment restored.
        test::run(environment.authViewModel().signOut());
        // The two parts of the demo account go to signIn as they are.
        const auto demo = localbackend::demoAccount(localbackend::sampleFixture());
        test::run(environment.authViewModel().signIn(demo.first, demo.second));
        QList<QUrl> opened;
        environment.appleMusicAuthService().setUrlOpener([&](const QUrl &url) { opened.append(url); });
        // Looks up the signed-in profile's row in the backend's profiles table and reads its
        // am_connected flag; false when no row matches.
        const auto amConnected = [&] {
            for (const QJsonValue &row : m_backend.tables().rows(QStringLiteral("profiles"))) {
                if (QUuid(row.toObject().value(QStringLiteral("id")).toString()) == environment.authViewModel().profileID())
                    return row.toObject().value(QStringLiteral("am_connected")).toBool();
            }
            return false;
        };

        test::QmlHarness h(QSize(560, 700));
        QQuickItem *root = h.create(QStringLiteral(R"qml(
            import Kestro.App
            import Kestro.Accounts
            Item {
                id: root
                required property AppEnvironment environment
                property LinkedAccountsViewModel linked: LinkedAccountsFactory.make(environment.authViewModel, root)
                LinkedAccountsHost { anchors.fill: parent; vm: root.linked; environment: root.environment }
            }
        )qml"), 560, 700, {{QStringLiteral("environment"), QVariant::fromValue(&environment)}});
        QVERIFY(root);
        QObject *linked = root->property("linked").value<QObject *>();
        // Presenting the sheet is what creates the section, so the search for it has to wait.
        linked->setProperty("isSheetPresented", true);
        QQuickItem *content = h.window.contentItem();
        QTRY_VERIFY_WITH_TIMEOUT(child(content, "appleMusicConnectSection"), kWaitMs);
        QQuickItem *section = child(content, "appleMusicConnectSection");
        // The section must sit inside the sheet's slot, not just anywhere in the window.
        QVERIFY(child(child(content, "appleMusicConnectSlot"), "appleMusicConnectSection"));
        QTRY_COMPARE(textOf(section, "statusText"), kNotAuthorized);
        // Waits for the fade-in so the screenshot shows the sheet at full opacity.
        QTRY_COMPARE(test::shownOpacity(section), 1.0);   // the sheet's fade-in
        h.save(QStringLiteral("ui_applemusic"), QStringLiteral("connect_in_linked_accounts"));

        h.click(child(section, "connectButton"));
        // On the Linux music layer the connect leaves the demo account in the preview state.
        QTRY_VERIFY_WITH_TIMEOUT(!environment.appleMusicAuthService().isBusy(), kWaitMs);
        QCOMPARE(textOf(section, "statusText"), kPreview);
        // The profile flag is written through the backend after the connect, so it is polled.
        QTRY_VERIFY_WITH_TIMEOUT(amConnected(), kWaitMs);
        h.click(child(section, "subscribeButton"));
        // Exactly one URL, the subscribe page, is opened.
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://music.apple.com/subscribe"))});
        h.save(QStringLiteral("ui_applemusic"), QStringLiteral("connect_in_linked_accounts_connected"));

        h.click(child(section, "disconnectButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!environment.appleMusicAuthService().isBusy(), kWaitMs);
        QCOMPARE(textOf(section, "statusText"), kDisconnected);
        // The profile flag is cleared again after the disconnect.
        QTRY_VERIFY_WITH_TIMEOUT(!amConnected(), kWaitMs);

        // Shown again, the section reads the state again.
        linked->setProperty("isSheetPresented", false);
        // Hiding the sheet removes the section, so the next presentation builds a new one.
        QTRY_VERIFY(!child(content, "appleMusicConnectSection"));
        int reads = 0;
        // Connected only now so that earlier state changes are not counted.
        QObject::connect(&environment.appleMusicAuthService(), &AppleMusicAuthService::snapshotChanged, [&] { ++reads; });
        linked->setProperty("isSheetPresented", true);
        QTRY_VERIFY_WITH_TIMEOUT(child(content, "appleMusicConnectSection"), kWaitMs);
        // One new snapshot after the section appears again: its appearance triggers one read.
        QTRY_COMPARE(reads, 1);
        // Connect again for the next run of the app in this test's defaults.
        test::run(environment.appleMusicAuthService().requestAuthorization());
        // Signing out leaves no session for later tests.
        test::run(environment.authViewModel().signOut());
    }
};

KESTRO_APP_TEST_MAIN(ConnectSectionTest)
#include "tst_connectsection.moc"
