// The app's root view over the offline sample behind a fault proxy tells the truth about who is
// signed in: a session ended on another device signs the window out at the next refresh (login
// sheet, notice, empty sidebar), and a profile that could not be read
// at sign-in arrives on its own once the backend answers, with the sidebar's lists after it.

#include "backend/BackendClient.h"
#include "backend/auth/AuthClient.h"
#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthService.h"
#include "services/accounts/AuthViewModel.h"
#include "services/accounts/LinkedAccountsViewModel.h"
#include "services/applemusic/AppleMusicAuthService.h"
#include "services/playback/PlayerViewModel.h"
#include "support/Wav.h"
#include "support/AppTestMain.h"
#include "support/FaultProxy.h"
#include "support/QmlHarness.h"
#include "support/TestSupport.h"
#include "ui/shell/SidebarLists.h"

#include <QTest>

using namespace kestro;
using namespace std::chrono_literals;
using kestro::test::child;
using kestro::test::FaultProxy;

namespace {

constexpr int kWaitMs = 15000;

} // namespace

class SessionAppTest : public QObject {
    Q_OBJECT

    localbackend::LocalBackend m_backend;
    std::unique_ptr<FaultProxy> m_proxy;
    QPair<QString, QString> m_demo;

    struct Root {
        AppEnvironment environment;
        test::QmlHarness h{QSize(1280, 800)};
        QQuickItem *view = nullptr;

        Root()
        {
            view = h.createFile(QStringLiteral("Kestro/Shell/AppRootView.qml"),
                                {{QStringLiteral("environment"), QVariant::fromValue(&environment)}});
        }
        AuthViewModel &auth() { return environment.authViewModel(); }
        SidebarLists *lists() const
        {
            QQuickItem *shell = view->property("shell").value<QQuickItem *>();
            return shell ? shell->property("sidebarLists").value<SidebarLists *>() : nullptr;
        }
        int myPlaylists() const { return lists() ? int(lists()->myPlaylists().size()) : -1; }
        // The notice: a popup in the window's overlay, over the sheets.
        QObject *notice() const { return view->findChild<QObject *>(QStringLiteral("sessionEndedNotice")); }
        bool noticeShown() const { return notice() && notice()->property("opened").toBool(); }
        QQuickItem *noticeContent() const { return notice()->property("contentItem").value<QQuickItem *>(); }
    };

    // Whatever an earlier run left in the keychain under this address is signed out first.
    void startSignedOut(Root &root)
    {
        test::run(root.auth().bootstrap());
        if (root.auth().phase() == AuthViewModel::Phase::SignedIn)
            test::run(root.auth().signOut());
    }

private slots:
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        QVERIFY(m_backend.start());
        m_backend.setBucketPublic(QStringLiteral("tracks"), true);
        m_backend.putObject(QStringLiteral("tracks"), QStringLiteral("session/tone.wav"),
                            test::makeWav({.seconds = 20.0}), QStringLiteral("audio/wav"));
        m_demo = localbackend::demoAccount(localbackend::sampleFixture());
        m_proxy = std::make_unique<FaultProxy>(m_backend.baseUrl());
        QVERIFY(m_proxy->start());
        // "localhost": the keychain entry is named after the host's first label, apart from the
        // tests that talk to 127.0.0.1.
        QUrl base = m_proxy->url();
        base.setHost(QStringLiteral("localhost"));
        qputenv("KESTRO_BACKEND_URL", base.toString().toUtf8());
        qputenv("KESTRO_BACKEND_KEY", m_backend.publishableKey().toUtf8());
    }

    void cleanup()
    {
        m_proxy->setRule({});
    }

    // The notice as it stands over the login sheet, drawn on its own.
    void noticeOverTheLoginSheet()
    {
        AppEnvironment environment;
        test::QmlHarness h{QSize(1080, 700)};
        QQuickItem *scene = h.create(QStringLiteral(R"(
import Kestro.App
import Kestro.Shell
Item {
    id: scene
    width: 1080
    height: 700
    required property AuthViewModel auth
    property string notice: ""
    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.45) }
    SessionEndedNotice {
        objectName: "noticePopup"
        text: scene.notice
        onDismissed: scene.notice = ""
    }
    LoginSheet { id: sheet; auth: scene.auth }
    function openSheet() { sheet.open() }
}
)"),
                                     1080, 700, {{QStringLiteral("auth"), QVariant::fromValue(&environment.authViewModel())}});
        QVERIFY(scene);
        QMetaObject::invokeMethod(scene, "openSheet");
        QObject *sheet = scene->findChild<QObject *>(QStringLiteral("loginSheet"));
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->property("opened").toBool());
        scene->setProperty("notice", AuthViewModel::sessionEndedText());
        QObject *notice = scene->findChild<QObject *>(QStringLiteral("noticePopup"));
        QVERIFY(notice);
        QTRY_VERIFY(notice->property("opened").toBool());
        QQuickItem *capsule = notice->property("contentItem").value<QQuickItem *>();
        QVERIFY(test::shown(capsule, "sessionEndedCapsule"));
        QQuickItem *close = child(capsule, "sessionEndedClose");
        QCOMPARE(close->property("focusPolicy").toInt(), int(Qt::StrongFocus));
        QTest::qWait(300);   // the sheet's entrance
        QVERIFY(!h.save(QStringLiteral("localbackend"), QStringLiteral("session_ended_notice_over_sheet")).isEmpty());

        // Return on the focused close button dismisses it.
        close->forceActiveFocus();
        QTest::keyClick(&h.window, Qt::Key_Return);
        QCOMPARE(scene->property("notice").toString(), QString());
        QTRY_VERIFY(!notice->property("visible").toBool());
    }

    void sessionEndedElsewhere()
    {
        Root root;
        QVERIFY(root.view);
        startSignedOut(root);
        test::run(root.auth().signIn(m_demo.first, m_demo.second));
        QCOMPARE(root.auth().phase(), AuthViewModel::Phase::SignedIn);
        QTRY_COMPARE_WITH_TIMEOUT(root.myPlaylists(), 4, kWaitMs);
        QVERIFY(!root.noticeShown());

        // The user signs out everywhere on another device.
        backend::BackendClient other(m_backend.baseUrl(), m_backend.publishableKey());
        test::run(other.auth().signInWithPassword(m_demo.first, m_demo.second));
        test::run(other.auth().signOut(backend::SignOutScope::Global));

        // The next refresh learns it.
        QVERIFY(test::failureOf(root.environment.authService().client().auth().refreshSession()));
        QCOMPARE(root.auth().phase(), AuthViewModel::Phase::SignedOut);
        QVERIFY(!root.auth().profileID() && !root.auth().email());
        QTRY_VERIFY_WITH_TIMEOUT(root.noticeShown(), kWaitMs);
        QCOMPARE(test::textOf(root.noticeContent(), "sessionEndedText"), QStringLiteral("セッションが終了しました。もう一度ログインしてください。"));
        QObject *sheet = root.view->findChild<QObject *>(QStringLiteral("loginSheet"));
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->property("opened").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(root.myPlaylists(), 0, kWaitMs);
        QTest::qWait(300);   // the sheet's entrance
        const QString png = root.h.save(QStringLiteral("localbackend"), QStringLiteral("session_ended_notice"));
        QVERIFY(!png.isEmpty());

        // Closing the notice leaves the sheet; signing in again would too.
        root.h.click(child(root.noticeContent(), "sessionEndedClose"));
        QTRY_VERIFY(!root.noticeShown());
        QCOMPARE(root.auth().phase(), AuthViewModel::Phase::SignedOut);
    }

    // What belongs to the account goes with a session the backend ended: the track playing stops
    // and unloads, and the linked-accounts sheet, the Apple Music consent panel and a link still
    // running in the browser do not stay open under the login sheet.
    void sessionEndedStopsPlaybackAndClosesTheAccountsSheets()
    {
        Root root;
        QVERIFY(root.view);
        startSignedOut(root);
        QList<QUrl> opened;
        root.environment.authService().setBrowserOpener([&opened](const QUrl &url) {
            opened.append(url);
            return true;
        });
        test::run(root.auth().signIn(m_demo.first, m_demo.second));
        PlayerViewModel &player = root.environment.playerViewModel();
        Track tone;
        tone.id = 13;
        tone.title = QStringLiteral("夜明けのテープ");
        tone.audioPath = QStringLiteral("session/tone.wav");
        tone.durationSeconds = 20;
        test::run(player.play(tone, {tone}));
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 0.1, kWaitMs);

        // The consent panel, then the linked-accounts sheet with a Google link gone to the browser.
        root.environment.appleMusicAuthService().openPrivacySettings();
        QTRY_VERIFY_WITH_TIMEOUT(child(root.h.window.contentItem(), "appleMusicConsentPanel"), kWaitMs);
        QMetaObject::invokeMethod(root.view, "openLinkedAccounts");
        auto *linked = root.view->property("linkedAccounts").value<LinkedAccountsViewModel *>();
        QVERIFY(linked);
        linked->startLink(QStringLiteral("google"));
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, kWaitMs);
        QVERIFY(linked->suppressSheetForOAuth());

        backend::BackendClient other(m_backend.baseUrl(), m_backend.publishableKey());
        test::run(other.auth().signInWithPassword(m_demo.first, m_demo.second));
        test::run(other.auth().signOut(backend::SignOutScope::Global));
        QVERIFY(test::failureOf(root.environment.authService().client().auth().refreshSession()));
        QCOMPARE(root.auth().phase(), AuthViewModel::Phase::SignedOut);

        QVERIFY(!player.isPlaying());
        QVERIFY(!player.hasNowPlaying());
        QVERIFY(player.queue().isEmpty());
        QVERIFY(!linked->suppressSheetForOAuth());
        QVERIFY(!linked->isSheetPresented());
        QCOMPARE(linked->property("busyProvider").toString(), QString());
        QTRY_VERIFY(!child(root.h.window.contentItem(), "appleMusicConsentPanel"));
        QTRY_VERIFY(!child(root.h.window.contentItem(), "linkedAccountsSheet"));
        QObject *sheet = root.view->findChild<QObject *>(QStringLiteral("loginSheet"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        QTest::qWait(300);   // the sheet's entrance
        root.h.save(QStringLiteral("localbackend"), QStringLiteral("session_ended_sheets_closed"));
    }

    void profileArrivesAfterAnOutage()
    {
        Root root;
        QVERIFY(root.view);
        startSignedOut(root);
        root.auth().setProfileRetryDelays(200ms, 800ms);
        m_proxy->setRule([](const FaultProxy::Request &request) {
            if (request.path.startsWith(QLatin1String("/rest/v1/profiles")))
                return FaultProxy::Fault::answer(503, "text/html", "<html><body>Service Unavailable</body></html>");
            return FaultProxy::Fault::pass();
        });
        test::run(root.auth().signIn(m_demo.first, m_demo.second));
        QCOMPARE(root.auth().phase(), AuthViewModel::Phase::SignedIn);
        QVERIFY(!root.auth().profileID());
        QTest::qWait(500);
        QCOMPARE(root.myPlaylists(), 0);

        m_proxy->setRule({});
        QTRY_VERIFY_WITH_TIMEOUT(root.auth().profileID().has_value(), kWaitMs);
        QCOMPARE(root.auth().displayName(), std::optional<QString>(QStringLiteral("Kestro デモ")));
        QTRY_COMPARE_WITH_TIMEOUT(root.myPlaylists(), 4, kWaitMs);
        test::run(root.auth().signOut());
    }
};

KESTRO_APP_TEST_MAIN(SessionAppTest)
#include "tst_sessionapp.moc"
