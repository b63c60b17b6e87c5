// Apple Music authorization: the snapshot and detail text for each status of the music layer,
// the application's own disconnect switch, and the profile flag.

#include "AppleMusicFixture.h"
#include "base/ErrorHelpers.h"
#include "base/UserDefaults.h"
#include "platform/musickit/LinuxMusicKit.h"
#include "services/applemusic/AppleMusicAuthService.h"
#include "services/applemusic/AppleMusicCacheService.h"
#include "support/ScriptedMusicKit.h"
#include "support/TestSupport.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kestro;
using kestro::musickit::AuthorizationStatus;
using kestro::musickit::PlatformError;
using kestro::test::run;

// Lets these enums travel through QTest data columns and QFETCH.
Q_DECLARE_METATYPE(kestro::musickit::AuthorizationStatus)
Q_DECLARE_METATYPE(kestro::AppleMusicCapability)

namespace {
// Suffix shared by the preview rows, so their expected detail texts stay in step with one another.
const QString kSubscriptionPreview = QStringLiteral(" → capability=preview（サブスクなし、または MusicKit 署名不足）");
}

// Opens when the test says: the moment a stop the service waits for finally ends.
class StopGate : public QObject {
    Q_OBJECT
signals:
    // Emitted by the test to finish the stop hook that is suspended on it.
    void opened();
};

// init gives each test a fresh backend, defaults file, scripted kit and cache; the service itself
// is built by build() only after the test has scripted the kit and defaults.
class AuthServiceTest : public QObject {
    Q_OBJECT

    test::AppleMusicFixture m_fx;
    // One directory for the whole run; init picks a random file name in it so stored defaults do
    // not carry over between tests.
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<test::ScriptedMusicKit> m_kit;
    std::unique_ptr<AppleMusicCacheService> m_cache;
    std::unique_ptr<AppleMusicAuthService> m_auth;
    QString m_userId;

    // The service holds references to the cache, kit and defaults, so it must be destroyed before
    // them, which cleanup does by resetting it first.
    void build()
    {
        m_auth = std::make_unique<AppleMusicAuthService>(*m_cache, *m_kit, *m_defaults);
    }

    // Only the PATCH bodies recorded since init cleared the log; the sign-in and profile insert
    // happen before that clear and are not counted.
    QList<QJsonObject> profilePatches() const
    {
        QList<QJsonObject> patches;
        for (const auto &request : m_fx.requests("/rest/v1/profiles")) {
            if (request.method == "PATCH")
                patches.append(QJsonDocument::fromJson(request.body).object());
        }
        return patches;
    }

    bool storedDisconnect() const
    {
        // Reads the persisted switch directly, false when it was never written.
        return m_defaults->value(AppleMusicAuthService::disconnectedDefaultsKey, false).toBool();
    }

private slots:
    void init()
    {
        QVERIFY(m_fx.start());
        m_userId = m_fx.signIn();
        // A profile row for the signed-in user, so PATCH requests on profiles have a row to
        // update.
        m_fx.backend->tables().insert("profiles", QJsonObject{{"user_id", m_userId}, {"handle", "me"}, {"display_name", "Me"}});
        // Drops the sign-in and insert requests, so later checks see only what the service sends.
        m_fx.backend->clearRequests();
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QString::number(QRandomGenerator::global()->generate()) + ".ini"));
        m_kit = std::make_unique<test::ScriptedMusicKit>();
        m_cache = std::make_unique<AppleMusicCacheService>(*m_fx.client);
    }

    void cleanup()
    {
        // Reverse order of dependency: the service uses the cache, kit and defaults, the cache
        // uses the client, and the client uses the backend.
        m_auth.reset();
        m_cache.reset();
        m_kit.reset();
        m_defaults.reset();
        m_fx.client.reset();
        m_fx.backend.reset();
    }

    // Construction alone must do no work: a default snapshot, empty detail, no backend requests
    // and no kit calls.
    void startsNotReadyWithoutRequests()
    {
        build();
        QCOMPARE(m_auth->snapshot(), AppleMusicAuthSnapshot{});
        QCOMPARE(m_auth->capabilityDetail(), QString());
        QVERIFY(!m_auth->isBusy());
        QVERIFY(m_fx.backend->requests().isEmpty());
        QVERIFY(m_kit->log.isEmpty());
    }

    void refreshReadsTheStatus_data()
    {
        QTest::addColumn<bool>("disconnected");
        QTest::addColumn<AuthorizationStatus>("status");
        QTest::addColumn<int>("subscription");   // 0 can play, 1 cannot, 2 unreadable
        QTest::addColumn<bool>("withBundle");
        QTest::addColumn<bool>("authorized");
        QTest::addColumn<AppleMusicCapability>("capability");
        QTest::addColumn<QString>("detail");
        // The app's own switch wins over the layer: the layer says Authorized, yet the result is
        // Unauthorized and the subscription is never read.
        QTest::newRow("disconnected in the app, authorized in the layer")
            << true << AuthorizationStatus::Authorized << 0 << true << false << AppleMusicCapability::Unauthorized
            << "appDisconnected=true（Kestro 側で連携解除）";
        QTest::newRow("not determined") << false << AuthorizationStatus::NotDetermined << 0 << true << false
                                        << AppleMusicCapability::Unauthorized << "MusicAuthorization=notDetermined";
        QTest::newRow("denied") << false << AuthorizationStatus::Denied << 0 << true << false
                                << AppleMusicCapability::Unauthorized << "MusicAuthorization=denied";
        QTest::newRow("full") << false << AuthorizationStatus::Authorized << 0 << true << true << AppleMusicCapability::Full
                              << "bundle=com.orbem.kestro.mac canPlayCatalogContent=true canBecomeSubscriber=false";
        QTest::newRow("no catalog playback") << false << AuthorizationStatus::Authorized << 1 << true << true
                                             << AppleMusicCapability::Preview
                                             << "bundle=com.orbem.kestro.mac canPlayCatalogContent=false canBecomeSubscriber=true"
                                                    + kSubscriptionPreview;
        QTest::newRow("no bundle identifier") << false << AuthorizationStatus::Authorized << 1 << false << true
                                              << AppleMusicCapability::Preview
                                              << "bundle=? canPlayCatalogContent=false canBecomeSubscriber=true"
                                                     + kSubscriptionPreview;
        // Code 2 scripts a failing subscription read; its description "offline" appears in the
        // detail in place of the bundle and flags.
        QTest::newRow("subscription unreadable") << false << AuthorizationStatus::Authorized << 2 << true << true
                                                 << AppleMusicCapability::Preview
                                                 << "MusicSubscription error: offline → capability=preview（署名/Capability を確認）";
    }

    void refreshReadsTheStatus()
    {
        QFETCH(bool, disconnected);
        QFETCH(AuthorizationStatus, status);
        QFETCH(int, subscription);
        QFETCH(bool, withBundle);
        QFETCH(bool, authorized);
        QFETCH(AppleMusicCapability, capability);
        QFETCH(QString, detail);
        m_defaults->setValue(AppleMusicAuthService::disconnectedDefaultsKey, disconnected);
        m_kit->status = status;
        // 0 gives {true, false}, 1 gives {false, true} and 2 gives {false, false}; the rows'
        // details show these as canPlayCatalogContent and canBecomeSubscriber.
        m_kit->subscription = {subscription == 0, subscription == 1};
        if (subscription == 2)
            m_kit->subscriptionFailure = std::make_exception_ptr(PlatformError("offline", "MusicKit", 3));
        build();
        if (!withBundle)
            m_auth->setBundleIdentifier(std::nullopt);
        QSignalSpy snapshots(m_auth.get(), &AppleMusicAuthService::snapshotChanged);

        run(m_auth->refreshStatus());

        // After any refresh the first snapshot field is true in every row; only the authorized and
        // capability fields vary.
        QCOMPARE(m_auth->snapshot(), (AppleMusicAuthSnapshot{true, authorized, capability}));
        QCOMPARE(m_auth->capabilityDetail(), detail);
        QCOMPARE(snapshots.size(), 1);
        // The subscription is read only when the layer says Authorized and the app switch is off;
        // the "disconnected" row is Authorized but makes no such call.
        QCOMPARE(m_kit->log.contains("subscription"), status == AuthorizationStatus::Authorized && !disconnected);
        // A refresh never writes the profile flag; only a request or disconnect does.
        QVERIFY(profilePatches().isEmpty());
        // An unchanged result is announced again: the snapshot is always written.
        run(m_auth->refreshStatus());
        QCOMPARE(snapshots.size(), 2);
    }

    void requestSetsStateAndProfileFlag_data()
    {
        QTest::addColumn<AuthorizationStatus>("answer");
        QTest::addColumn<bool>("authorized");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<QList<QJsonObject>>("patches");
        const QString denied = AppleMusicAuthService::deniedText;
        // notDetermined and unknown leave no error text and send no patch; denied and restricted
        // set deniedText and patch am_connected to false; authorized patches it to true.
        QTest::newRow("not determined") << AuthorizationStatus::NotDetermined << false
                                        << "MusicAuthorization=notDetermined" << QString() << QList<QJsonObject>{};
        QTest::newRow("denied") << AuthorizationStatus::Denied << false << "MusicAuthorization=denied" << denied
                                << QList<QJsonObject>{{{"am_connected", false}}};
        QTest::newRow("restricted") << AuthorizationStatus::Restricted << false << "MusicAuthorization=restricted"
                                    << denied << QList<QJsonObject>{{{"am_connected", false}}};
        QTest::newRow("authorized") << AuthorizationStatus::Authorized << true
                                    << "bundle=com.orbem.kestro.mac canPlayCatalogContent=false canBecomeSubscriber=false"
                                           + kSubscriptionPreview
                                    << QString() << QList<QJsonObject>{{{"am_connected", true}}};
        QTest::newRow("unknown") << AuthorizationStatus::Unknown << false << "MusicAuthorization=unknown" << QString()
                                 << QList<QJsonObject>{};
    }

    void requestSetsStateAndProfileFlag()
    {
        QFETCH(AuthorizationStatus, answer);
        QFETCH(bool, authorized);
        QFETCH(QString, detail);
        QFETCH(QString, lastError);
        QFETCH(QList<QJsonObject>, patches);
        // The switch starts on for every row, and the checks at the end expect it cleared whatever
        // the answer, even notDetermined or unknown.
        m_defaults->setValue(AppleMusicAuthService::disconnectedDefaultsKey, true);
        m_kit->requestAnswer = answer;
        // With neither flag set, an authorized answer yields Preview with the shared preview
        // suffix.
        m_kit->subscription = {false, false};
        build();
        QList<bool> busy;
        // Records isBusy at each change; exactly true then false means the busy state wraps the
        // request once.
        connect(m_auth.get(), &AppleMusicAuthService::isBusyChanged, this, [&] { busy.append(m_auth->isBusy()); });

        const AppleMusicAuthSnapshot result = run(m_auth->requestAuthorization());

        const AppleMusicCapability capability = authorized ? AppleMusicCapability::Preview : AppleMusicCapability::Unauthorized;
        QCOMPARE(result, (AppleMusicAuthSnapshot{true, authorized, capability}));
        QCOMPARE(m_auth->snapshot(), result);
        QCOMPARE(m_auth->capabilityDetail(), detail);
        QCOMPARE(m_auth->lastErrorText(), lastError);
        QCOMPARE(profilePatches(), patches);
        QCOMPARE(busy, (QList<bool>{true, false}));
        QVERIFY(!m_auth->appDisconnected());
        QVERIFY(!storedDisconnect());
    }

    void deniedRequestEndsTheDisconnectForGood()
    {
        // The denied request clears the stored switch, so the later refresh reads the layer's
        // Denied status instead of reporting appDisconnected; the error text set by the request
        // survives that refresh.
        m_defaults->setValue(AppleMusicAuthService::disconnectedDefaultsKey, true);
        m_kit->requestAnswer = AuthorizationStatus::Denied;
        build();
        run(m_auth->requestAuthorization());
        run(m_auth->refreshStatus());
        QCOMPARE(m_auth->capabilityDetail(), QStringLiteral("MusicAuthorization=denied"));
        QCOMPARE(m_auth->lastErrorText(), QString::fromUtf8(AppleMusicAuthService::deniedText));   // refresh leaves it
    }

    void disconnectPersistsAndRunsHooksInOrder_data()
    {
        QTest::addColumn<bool>("withHooks");
        QTest::newRow("without hooks") << false;
        QTest::newRow("with hooks") << true;
    }

    void disconnectPersistsAndRunsHooksInOrder()
    {
        QFETCH(bool, withHooks);
        m_kit->status = AuthorizationStatus::Authorized;
        build();
        // Refreshing first makes the service authorized before it disconnects.
        run(m_auth->refreshStatus());
        QStringList calls;
        // Left empty in the row without hooks, so disconnect must accept empty hooks.
        std::function<QCoro::Task<void>()> stop;
        std::function<void()> clear;
        if (withHooks) {
            stop = [&calls]() -> QCoro::Task<void> {
                calls.append("stopPlayback");
                co_return;
            };
            clear = [&calls] { calls.append("clearEngineError"); };
        }

        run(m_auth->disconnect(stop, clear));

        QVERIFY(storedDisconnect());
        QVERIFY(m_auth->appDisconnected());
        QCOMPARE(m_auth->snapshot(), (AppleMusicAuthSnapshot{true, false, AppleMusicCapability::Unauthorized}));
        QCOMPARE(m_auth->capabilityDetail(), QStringLiteral("appDisconnected=true（再度「Apple Music と連携」が必要）"));
        QVERIFY(!m_auth->isBusy());
        QCOMPARE(profilePatches(), (QList<QJsonObject>{{{"am_connected", false}}}));
        // The layer's player is stopped whether or not hooks are given.
        QCOMPARE(m_kit->scriptedPlayer.log, QStringList{"stop"});
        // The clear hook runs before the stop hook.
        QCOMPARE(calls, withHooks ? (QStringList{"clearEngineError", "stopPlayback"}) : QStringList{});

        // Stays disconnected across launches while the layer still says authorized.
        m_auth = std::make_unique<AppleMusicAuthService>(*m_cache, *m_kit, *m_defaults);
        run(m_auth->refreshStatus());
        QVERIFY(!m_auth->authorized());
    }

    // The screen that asked goes and takes the service with it while playback is still being
    // stopped; the stop ends afterwards. Under AddressSanitizer a touch of the gone service aborts.
    void aDisconnectWhoseStopEndsAfterTheServiceTouchesNothing()
    {
        m_kit->status = AuthorizationStatus::Authorized;
        build();
        run(m_auth->refreshStatus());
        StopGate gate;
        bool stopping = false;
        auto stop = [&gate, &stopping]() -> QCoro::Task<void> {
            stopping = true;
            co_await qCoro(&gate, &StopGate::opened);
        };
        // The shared state records completion and failure and outlives m_auth, so the outcome can
        // be read after the service is gone.
        auto outcome = std::make_shared<test::detail::RunState>();
        auto running = test::detail::captureVoid(m_auth->disconnect(stop, {}), outcome);
        // Waits until the stop hook has started and is suspended on the gate.
        QTRY_VERIFY(stopping);

        // The service is destroyed while its disconnect is still suspended inside the stop hook.
        m_auth.reset();
        emit gate.opened();
        QTRY_VERIFY(outcome->done);
        // The disconnect ends with a cancellation error instead of carrying on after the stop.
        QVERIFY(isCancellationError(outcome->failure));
    }

    // The subscription page opens in the browser; the privacy settings are the application's own
    // connection panel, asked for from whoever shows it, with nothing handed to the desktop.
    void openersOnThisPlatform()
    {
        build();
        QList<QUrl> opened;
        // Injected opener records URLs so nothing reaches the desktop.
        m_auth->setUrlOpener([&](const QUrl &url) { opened.append(url); });
        QSignalSpy panel(m_auth.get(), &AppleMusicAuthService::connectionPanelRequested);
        m_auth->openSubscribePage();
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://music.apple.com/subscribe"))});
        m_auth->openPrivacySettings();
        QCOMPARE(panel.count(), 1);
        // Still one URL: opening privacy settings only emitted the panel request.
        QCOMPARE(opened.size(), 1);
    }

    void linuxLayerIsConsentWithPreviewCapability()
    {
        QNetworkAccessManager network;
        // Built on the test's fresh defaults file, which is why it starts NotDetermined.
        musickit::LinuxMusicKit layer(*m_defaults, network, []() -> QCoro::Task<QString> { co_return QString(); });
        QCOMPARE(layer.authorizationStatus(), AuthorizationStatus::NotDetermined);
        AppleMusicAuthService auth(*m_cache, layer, *m_defaults);
        run(auth.refreshStatus());
        QCOMPARE(auth.capabilityDetail(), QStringLiteral("MusicAuthorization=notDetermined"));

        // On this layer, consent alone authorizes, with Preview as the capability.
        QCOMPARE(run(auth.requestAuthorization()), (AppleMusicAuthSnapshot{true, true, AppleMusicCapability::Preview}));
        // A second layer on the same defaults reads Authorized, so the consent is stored in the
        // defaults, yet catalog content still cannot be played.
        musickit::LinuxMusicKit relaunched(*m_defaults, network, []() -> QCoro::Task<QString> { co_return QString(); });
        QCOMPARE(relaunched.authorizationStatus(), AuthorizationStatus::Authorized);
        QVERIFY(!relaunched.playsCatalogContent());

        // failureOf holds the exception from play(), which is rethrown below to check its type and
        // text.
        const std::exception_ptr refused = test::failureOf(layer.player().play());
        try {
            std::rethrow_exception(refused);
        } catch (const PlatformError &error) {
            QVERIFY(error.description().contains("not available on this platform"));
        } catch (...) {
            QFAIL("play() should fail with the platform's error");
        }
    }
};

QTEST_MAIN(AuthServiceTest)

#include "tst_authservice.moc"
