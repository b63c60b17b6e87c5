// The root view on a real composition root over the local backend with its sample data: what it
// shows in each sign-in phase, the login sheet's presentations, the sign-in capsule, the player
// bar, the profile follow-up, and the Apple Music consent panel it opens on request.

#include "backend/BackendClient.h"
#include "environment/AppEnvironment.h"
#include "environment/FirstScreen.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "localbackend/realtime/LocalRealtime.h"
#include "services/accounts/AuthService.h"
#include "services/accounts/AuthViewModel.h"
#include "services/applemusic/AppleMusicAuthService.h"
#include "services/catalog/CatalogService.h"
#include "services/library/LikesViewModel.h"
#include "services/playback/PlaybackConnectService.h"
#include "services/playback/PlayerViewModel.h"
#include "support/AppTestMain.h"
#include "support/NetworkSettle.h"
#include "support/QmlHarness.h"
#include "support/TestSupport.h"
#include "support/Wav.h"
#include "ui/shell/RootViewTasks.h"
#include "ui/shell/ShellNavigation.h"
#include "ui/shell/ShellSearch.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace kestro;
using kestro::test::child;

namespace {

constexpr int kWaitMs = 15000;
const QString kEmail = QStringLiteral("demo@kestro.app");
const QString kPassword = QStringLiteral("kestro-demo");

bool sheetShown(QQuickItem *rootView)
{
    QObject *sheet = rootView->findChild<QObject *>(QStringLiteral("loginSheet"));
    return sheet && sheet->property("visible").toBool();
}

} // namespace

class TestRootView : public QObject
{
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;

    // The profile's row of "playback_sessions" as the backend holds it; empty without one.
    QJsonObject playbackRow(const QUuid &profile)
    {
        const QJsonArray rows = m_backend.tables().rows(QStringLiteral("playback_sessions"));
        for (const QJsonValue &row : rows) {
            if (QUuid::fromString(row.toObject().value(QStringLiteral("profile_id")).toString()) == profile)
                return row.toObject();
        }
        return {};
    }

    // Whatever an earlier test left in the keychain goes first, so the next start finds no session.
    static bool clearStoredSession()
    {
        AppEnvironment environment;
        test::run(environment.authViewModel().signOut());
        return true;
    }

    // A root view on a fresh environment, at the start of a launch without a stored session.
    struct View {
        bool cleared = clearStoredSession();
        AppEnvironment environment;
        QList<QUrl> opened;
        test::QmlHarness h{QSize(1440, 900)};
        QQuickItem *root = nullptr;

        View()
        {
            environment.authService().setBrowserOpener([this](const QUrl &url) {
                opened.append(url);
                return true;
            });
            root = h.createFile(QStringLiteral("Kestro/Shell/AppRootView.qml"),
                                {{QStringLiteral("environment"), QVariant::fromValue(&environment)}});
        }
        AuthViewModel &auth() { return environment.authViewModel(); }
        bool showLoginSheet() const { return root->property("showLoginSheet").toBool(); }
        QQuickItem *shell() const { return root->property("shell").value<QQuickItem *>(); }
    };

private slots:
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        QVERIFY(m_backend.start());
        // Playback-connect joins the profile's channel before it publishes anything.
        localbackend::attachRealtime(m_backend);
        m_backend.setBucketPublic(QStringLiteral("tracks"), true);
        m_backend.putObject(QStringLiteral("tracks"), QStringLiteral("root/tone.wav"), test::makeWav({.seconds = 3.0}),
                            QStringLiteral("audio/wav"));
        qputenv("KESTRO_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
        qputenv("KESTRO_BACKEND_KEY", m_backend.publishableKey().toUtf8());
    }

    void signedOutShowsTheShellAndTheSheetOnce()
    {
        View v;
        QVERIFY(v.root);
        QTRY_COMPARE_WITH_TIMEOUT(v.auth().phase(), AuthViewModel::Phase::SignedOut, kWaitMs);
        QTRY_VERIFY(v.shell());
        QVERIFY(!child(v.root, "startupPlaceholder")->isVisible());
        QVERIFY(v.showLoginSheet());
        QTRY_VERIFY(sheetShown(v.root));
        QVERIFY(!v.environment.playbackConnectService().profileId().has_value());
        QTest::qWait(300);   // the sheet's entrance
        v.h.save(QStringLiteral("ui_shell"), QStringLiteral("root_signed_out"));

        // Closing the sheet keeps it closed; the shell's request brings it back.
        QMetaObject::invokeMethod(v.root->findChild<QObject *>(QStringLiteral("loginSheet")), "close");
        QVERIFY(!v.showLoginSheet());
        QMetaObject::invokeMethod(v.shell(), "loginRequested");
        QVERIFY(v.showLoginSheet());
        QTRY_VERIFY(sheetShown(v.root));
    }

    // A browser sign-in: the sheet steps aside for the capsule; its cancel ends the sign-in and
    // brings the sheet back.
    void oauthSignInShowsTheCapsule()
    {
        View v;
        QTRY_COMPARE_WITH_TIMEOUT(v.auth().phase(), AuthViewModel::Phase::SignedOut, kWaitMs);
        QTRY_VERIFY(sheetShown(v.root));
        QQuickItem *capsule = child(v.root, "oauthCapsule");
        QVERIFY(!capsule->isVisible());

        v.auth().startSignInWithOAuth(QStringLiteral("google"));
        QTRY_VERIFY_WITH_TIMEOUT(v.auth().suppressLoginSheetForOAuth(), kWaitMs);
        QVERIFY(!v.showLoginSheet());
        QVERIFY(v.root->property("showsOAuthCapsule").toBool());
        QTRY_VERIFY(capsule->isVisible());
        QCOMPARE(child(capsule, "capsuleLabel")->property("text").toString(), QStringLiteral("Googleでログイン中…"));
        QTRY_COMPARE_WITH_TIMEOUT(v.opened.size(), 1, kWaitMs);
        QTRY_VERIFY(!sheetShown(v.root));
        QTest::qWait(250);
        v.h.save(QStringLiteral("ui_shell"), QStringLiteral("root_oauth"));

        v.h.click(child(capsule, "capsuleCancel"));
        QTRY_VERIFY_WITH_TIMEOUT(!v.auth().suppressLoginSheetForOAuth(), kWaitMs);
        QCOMPARE(v.auth().phase(), AuthViewModel::Phase::SignedOut);
        QVERIFY(v.showLoginSheet());
        QTRY_VERIFY(!capsule->isVisible());
    }

    // Escape has one owner at a time: with the sign-in capsule over the search overlay, Escape
    // cancels the sign-in (before, both took the key and neither ran); the next Escape closes the
    // overlay.
    void escapeGoesToTheCapsuleOverTheSearch()
    {
        View v;
        QTRY_COMPARE_WITH_TIMEOUT(v.auth().phase(), AuthViewModel::Phase::SignedOut, kWaitMs);
        QTRY_VERIFY(v.shell());
        auto *search = v.shell()->property("search").value<ShellSearch *>();
        v.auth().startSignInWithOAuth(QStringLiteral("google"));
        QTRY_VERIFY_WITH_TIMEOUT(v.auth().suppressLoginSheetForOAuth(), kWaitMs);
        QTRY_VERIFY(!sheetShown(v.root));
        search->focusField();
        search->editQuery(QStringLiteral("neon"));
        QTRY_VERIFY_WITH_TIMEOUT(search->isOverlayVisible(), kWaitMs);
        QVERIFY(v.root->property("capsuleTakesEscape").toBool());

        QTest::keyClick(&v.h.window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!v.auth().suppressLoginSheetForOAuth(), kWaitMs);
        QVERIFY(search->isOverlayVisible());
        // The sheet is back over the shell; once it is closed the overlay takes Escape.
        QTRY_VERIFY(sheetShown(v.root));
        QMetaObject::invokeMethod(v.root->findChild<QObject *>(QStringLiteral("loginSheet")), "close");
        QTRY_VERIFY(!sheetShown(v.root));
        QTest::keyClick(&v.h.window, Qt::Key_Escape);
        QVERIFY(!search->isOverlayVisible());
    }

    // Signed in: the sheet goes, playback-connect follows the profile at once and the profile's
    // likes are loaded, the player bar shows only with something loaded and its heart reads the
    // likes; signing out writes the playback row stopped while the session still holds, hides the
    // bar, empties the likes and presents the sheet again.
    void signedInFollowsTheProfileAndShowsThePlayerBar()
    {
        View v;
        QTRY_COMPARE_WITH_TIMEOUT(v.auth().phase(), AuthViewModel::Phase::SignedOut, kWaitMs);
        QTRY_VERIFY(sheetShown(v.root));
        LikesViewModel &likes = v.environment.likesViewModel();
        PlaybackConnectService &connect = v.environment.playbackConnectService();
        // Whether playback-connect was bound at the moment the likes arrived.
        QList<bool> boundWhenLoaded;
        QObject::connect(&likes, &LikesViewModel::isLoadedChanged, this, [&] {
            if (likes.isLoaded())
                boundWhenLoaded.append(connect.profileId().has_value());
        });

        test::run(v.auth().signIn(kEmail, kPassword));
        QCOMPARE(v.auth().phase(), AuthViewModel::Phase::SignedIn);
        QVERIFY(!v.showLoginSheet());
        QTRY_COMPARE_WITH_TIMEOUT(connect.profileId(), v.auth().profileID(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(likes.isLoaded(), kWaitMs);
        QCOMPARE(boundWhenLoaded, QList<bool>{true});
        QCOMPARE(likes.likedIDs(), (QSet<qint64>{3, 13, 19, 35}));
        QQuickItem *barSlot = child(v.root, "playerBarSlot");
        QVERIFY(!barSlot->isVisible());

        Track tone;
        tone.id = 13;
        tone.title = QStringLiteral("夜明けのテープ");
        tone.creatorName = QStringLiteral("ミカ");
        tone.art = QStringLiteral("linear-gradient(135deg,#6E8BFF,#B96EFF)");
        tone.audioPath = QStringLiteral("root/tone.wav");
        tone.durationSeconds = 3;
        test::run(v.environment.playerViewModel().play(tone, {tone}));
        QTRY_VERIFY(barSlot->isVisible());
        QQuickItem *bar = child(v.root, "playerBar");
        QVERIFY(bar);
        QCOMPARE(child(bar, "title")->property("text").toString(), QStringLiteral("夜明けのテープ"));
        QCOMPARE(child(bar, "likeButton")->property("iconName").toString(), QStringLiteral("heart.fill"));
        QTRY_VERIFY(!sheetShown(v.root));
        QTest::qWait(200);
        v.h.save(QStringLiteral("ui_shell"), QStringLiteral("root_signed_in"));
        const QUuid profile = *v.auth().profileID();
        QTRY_VERIFY_WITH_TIMEOUT(playbackRow(profile).value("active_device_id").toString() == connect.deviceId()
                                     && playbackRow(profile).value("is_playing").toBool(),
                                 kWaitMs);

        test::run(v.auth().signOut());
        QCOMPARE(playbackRow(profile).value("active_device_id").toString(), connect.deviceId());
        QCOMPARE(playbackRow(profile).value("is_playing").toBool(), false);
        QCOMPARE(playbackRow(profile).value("track_id").toInteger(), 13);
        QVERIFY(!barSlot->isVisible());
        QTRY_VERIFY(!connect.profileId().has_value());
        QTRY_VERIFY(likes.likedIDs().isEmpty());
        QVERIFY(!likes.isLoaded());
        QVERIFY(v.showLoginSheet());   // signing in re-armed the automatic presentation
    }

    // A start with a stored session shows the home feed first: the liked ids are asked for after
    // the frame with its rows (or after its load failed), the feed's own reads before it;
    // playback-connect is bound to the profile before that frame.
    void theStartReadsTheLikedIdsAfterTheFirstScreen_data()
    {
        QTest::addColumn<bool>("homeFails");
        QTest::newRow("feed") << false;
        QTest::newRow("home failed") << true;
    }
    void theStartReadsTheLikedIdsAfterTheFirstScreen()
    {
        QFETCH(bool, homeFails);
        clearStoredSession();
        {
            AppEnvironment signingIn;
            test::run(signingIn.authViewModel().signIn(kEmail, kPassword));
        }
        if (homeFails)
            m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/chart_entries"),
                            localbackend::Reply::error(500, QJsonObject{{"message", "chart down"}}));
        m_backend.clearRequests();
        AppEnvironment environment;
        qsizetype requestsWhenDrawn = -1;
        bool boundWhenDrawn = false;
        QObject::connect(&environment.firstScreen(), &FirstScreen::drawn, this, [&] {
            requestsWhenDrawn = m_backend.requests().size();
            boundWhenDrawn = environment.playbackConnectService().profileId().has_value();
        });
        test::QmlHarness h{QSize(1440, 900)};
        QQuickItem *root = h.createFile(QStringLiteral("Kestro/Shell/AppRootView.qml"),
                                        {{QStringLiteral("environment"), QVariant::fromValue(&environment)}});
        QVERIFY(root);
        QTRY_VERIFY_WITH_TIMEOUT(environment.likesViewModel().isLoaded(), kWaitMs);
        QVERIFY(requestsWhenDrawn > 0);
        QVERIFY(boundWhenDrawn);
        const QList<localbackend::RecordedRequest> all = m_backend.requests();
        const auto firstOf = [&all](const QString &path) {
            for (qsizetype i = 0; i < all.size(); ++i) {
                if (all.at(i).path == path)
                    return i;
            }
            return qsizetype(-1);
        };
        QVERIFY(firstOf(QStringLiteral("/rest/v1/likes")) >= requestsWhenDrawn);
        const qsizetype chart = firstOf(QStringLiteral("/rest/v1/chart_entries"));
        QVERIFY(chart >= 0 && chart < requestsWhenDrawn);

        m_backend.clearRoutes();
        test::run(environment.authViewModel().signOut());
    }

    // Signing out and in as someone else while the follow-up waits for the first screen: the
    // sign-out empties the likes at once, and the first user's liked ids are neither asked for
    // nor shown afterwards; playback-connect follows the new user at once, and the new user's
    // likes are read once the screen is drawn.
    void aSignOutWhileTheLikesWaitLeavesNoStaleLikes()
    {
        clearStoredSession();
        const QUuid demo = QUuid::fromString(QStringLiteral("52c96fe0-4c3a-57bd-b3f3-81cfeb792836"));
        const QUuid mizuki = QUuid::fromString(QStringLiteral("78cfdfcd-7323-507a-b8bc-efca3e76c86a"));
        AppEnvironment environment;
        AuthViewModel &auth = environment.authViewModel();
        LikesViewModel &likes = environment.likesViewModel();
        test::run(auth.signIn(kEmail, kPassword));
        environment.firstScreen().expect();
        QList<QSet<qint64>> shown;
        RootViewTasks tasks;
        tasks.setEnvironment(&environment);
        QObject::connect(&likes, &LikesViewModel::likedIDsChanged, &tasks, [&] { shown.append(likes.likedIDs()); });
        m_backend.clearRequests();

        // As the root view does on every change of the profile.
        tasks.followProfile();
        test::run(auth.signOut());
        tasks.followProfile();
        QVERIFY(likes.likedIDs().isEmpty());
        test::run(auth.signIn(QStringLiteral("mizuki@kestro.app"), QStringLiteral("mizuki-sample")));
        QCOMPARE(auth.profileID(), std::optional<QUuid>(mizuki));
        tasks.followProfile();
        QVERIFY(!likes.isLoaded());
        QCOMPARE(environment.playbackConnectService().profileId(), std::optional<QUuid>(mizuki));

        environment.firstScreen().markDrawn();
        QTRY_VERIFY_WITH_TIMEOUT(likes.isLoaded(), kWaitMs);
        QCOMPARE(likes.likedIDs(), (QSet<qint64>{1, 34}));
        QTRY_COMPARE_WITH_TIMEOUT(environment.playbackConnectService().profileId(), std::optional<QUuid>(mizuki),
                                  kWaitMs);
        QVERIFY(!shown.contains(QSet<qint64>{3, 13, 19, 35}));
        const QList<localbackend::RecordedRequest> reads =
            m_backend.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/likes"));
        QVERIFY(std::none_of(reads.cbegin(), reads.cend(), [&demo](const localbackend::RecordedRequest &r) {
            return r.queryValue(QStringLiteral("profile_id"))
                == QStringLiteral("eq.") + demo.toString(QUuid::WithoutBraces);
        }));
        test::run(auth.signOut());
        tasks.followProfile();
        QTRY_VERIFY(!environment.playbackConnectService().profileId().has_value());
    }

    // The environment can go a turn of the event loop before the root view's tasks (both go at
    // the end of a run): the follow-up waiting for the first screen then ends without it.
    void anEnvironmentGoneFirstEndsTheFollowUp()
    {
        clearStoredSession();
        RootViewTasks tasks;
        {
            AppEnvironment environment;
            test::run(environment.authViewModel().signIn(kEmail, kPassword));
            environment.firstScreen().expect();
            tasks.setEnvironment(&environment);
            tasks.followProfile();
            QVERIFY(!environment.likesViewModel().isLoaded());
            QVERIFY(test::settleNetwork(environment.catalogService().client().network()));
        }
        // The first screen went with the environment, which wakes the follow-up.
        QTest::qWait(200);
        QVERIFY(!tasks.environment());
        clearStoredSession();
    }

    // Taking the Apple Music permission back ("システム設定を開く" after a disconnect) opens the
    // application's own consent panel, this platform's privacy setting, not the sheet the button
    // sits in; withdrawing there leaves the consent not determined.
    void privacySettingsOpenTheConsentPanel()
    {
        View v;
        QTRY_COMPARE_WITH_TIMEOUT(v.auth().phase(), AuthViewModel::Phase::SignedOut, kWaitMs);
        test::run(v.auth().signIn(kEmail, kPassword));
        QVERIFY(!child(v.root, "linkedAccountsHost"));
        AppleMusicAuthService &am = v.environment.appleMusicAuthService();
        test::run(am.requestAuthorization());
        test::run(am.disconnect());
        QCOMPARE(am.platformAuthorizationText(), QStringLiteral("authorized"));

        am.openPrivacySettings();
        QTRY_VERIFY(child(v.root, "linkedAccountsHost"));
        QQuickItem *panel = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((panel = child(v.h.window.contentItem(), "appleMusicConsentPanel")), kWaitMs);
        QVERIFY(!child(v.h.window.contentItem(), "linkedAccountsSheet"));
        const auto status = [&] { return child(panel, "consentStatus")->property("text").toString(); };
        QCOMPARE(status(), QStringLiteral("許可済み"));
        QQuickItem *withdraw = child(panel, "withdrawButton");
        QVERIFY(withdraw->isEnabled());
        QTest::qWait(300);
        v.h.save(QStringLiteral("ui_shell"), QStringLiteral("root_consent_panel"));

        v.h.click(withdraw);
        QTRY_COMPARE(am.platformAuthorizationText(), QStringLiteral("notDetermined"));
        QVERIFY(!am.authorized());
        QCOMPARE(status(), QStringLiteral("未設定（次に「Apple Music と連携」したときに許可します）"));
        QVERIFY(!withdraw->isEnabled());
        v.h.save(QStringLiteral("ui_shell"), QStringLiteral("root_consent_withdrawn"));

        // Connected again, the consent is asked for anew; without the disconnect the status then
        // reads the layer's own answer.
        test::run(am.requestAuthorization());
        QCOMPARE(am.platformAuthorizationText(), QStringLiteral("authorized"));
        am.withdrawAuthorization();
        QTRY_COMPARE(am.capabilityDetail(), QStringLiteral("MusicAuthorization=notDetermined"));

        v.h.click(child(panel, "closeButton"));
        QTRY_VERIFY(!child(v.h.window.contentItem(), "appleMusicConsentPanel"));
        test::run(v.auth().signOut());
    }

    // From the keyboard alone: Tab runs sidebar, top bar, page, player bar; Ctrl+F and Ctrl+K put
    // the keys in the global search; Space plays and pauses where no control takes it (a field
    // types it); the focused seek bar is a named slider that the arrow and Home keys move.
    void keyboardDrivesTheShell()
    {
        View v;
        QTRY_COMPARE_WITH_TIMEOUT(v.auth().phase(), AuthViewModel::Phase::SignedOut, kWaitMs);
        m_backend.putObject(QStringLiteral("tracks"), QStringLiteral("root/long.wav"), test::makeWav({.seconds = 60.0}),
                            QStringLiteral("audio/wav"));
        test::run(v.auth().signIn(kEmail, kPassword));
        QTRY_VERIFY(!sheetShown(v.root));
        PlayerViewModel &player = v.environment.playerViewModel();
        Track tone;
        tone.id = 13;
        tone.title = QStringLiteral("夜明けのテープ");
        tone.creatorName = QStringLiteral("ミカ");
        tone.audioPath = QStringLiteral("root/long.wav");
        tone.durationSeconds = 60;
        test::run(player.play(tone, {tone}));
        QQuickItem *bar = nullptr;
        QTRY_VERIFY((bar = child(v.root, "playerBar")) && bar->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), kWaitMs);
        QQuickWindow &window = v.h.window;

        // The regions in the order Tab first reaches them, from the root.
        const auto regionOf = [](QQuickItem *item) {
            for (; item; item = item->parentItem()) {
                for (const char *region : {"shellSidebar", "shellTopBar", "contentColumn", "playerBar"}) {
                    if (item->objectName() == QLatin1String(region))
                        return QString::fromLatin1(region);
                }
            }
            return QString();
        };
        v.root->forceActiveFocus();
        QStringList order;
        for (int i = 0; i < 400 && order.size() < 4; ++i) {
            QTest::keyClick(&window, Qt::Key_Tab);
            const QString region = regionOf(window.activeFocusItem());
            if (!region.isEmpty() && !order.contains(region))
                order << region;
        }
        QCOMPARE(order, (QStringList{"shellSidebar", "shellTopBar", "contentColumn", "playerBar"}));
        // Tab went through the search field and on: the search is over.
        auto *nav = v.shell()->property("navigation").value<ShellNavigation *>();
        QVERIFY(!nav->searchFocused());

        // The search shortcuts, and Escape ends the search.
        QQuickItem *input = child(v.root, "searchInput");
        for (const Qt::Key key : {Qt::Key_F, Qt::Key_K}) {
            v.root->forceActiveFocus();
            QTest::keyClick(&window, key, Qt::ControlModifier);
            QTRY_VERIFY(input->hasActiveFocus());
            QVERIFY(nav->searchFocused());
            QTest::keyClick(&window, Qt::Key_Escape);
            QTRY_VERIFY(!nav->searchFocused());
        }

        // Space: pause and play again from the root; in the field it is a typed blank.
        v.root->forceActiveFocus();
        QTest::keyClick(&window, Qt::Key_Space);
        QTRY_VERIFY(!player.isPlaying());
        QTest::keyClick(&window, Qt::Key_Space);
        QTRY_VERIFY(player.isPlaying());
        input->forceActiveFocus();
        QTest::keyClick(&window, Qt::Key_Space);
        QCOMPARE(input->property("text").toString(), QStringLiteral(" "));
        QVERIFY(player.isPlaying());
        QTest::keyClick(&window, Qt::Key_Escape);

        // The seek bar: a slider named for what it moves; Right seeks 5 seconds on, Home to the start.
        QQuickItem *seek = child(bar, "seekBar");
        QQmlExpression name(qmlContext(seek), seek, QStringLiteral("Accessible.name"));
        QCOMPARE(name.evaluate().toString(), QStringLiteral("再生位置"));
        QVERIFY(seek->activeFocusOnTab());
        seek->forceActiveFocus(Qt::TabFocusReason);
        const double before = player.currentTime();
        QTest::keyClick(&window, Qt::Key_Right);
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() >= before + 4.5, kWaitMs);
        QTest::keyClick(&window, Qt::Key_Home);
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() < before + 2, kWaitMs);
        QVERIFY(child(seek, "focusRing")->isVisible());
        v.h.save(QStringLiteral("ui_shell"), QStringLiteral("focus_ring_seek_bar"));

        test::run(v.auth().signOut());
    }
};

KESTRO_APP_TEST_MAIN(TestRootView)

#include "tst_rootview.moc"
