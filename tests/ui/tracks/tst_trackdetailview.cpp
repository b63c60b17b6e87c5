// The track page as the user sees it, on the composition root over the local backend's sample
// data: its states (loading, error, the page), the side column's width, the controls
// that open the comment list and full screen, the stage's controls hiding with a fade and coming
// back at once, Escape leaving full screen, the error line under the review form, the badge after
// the title, and the shell opening the page for a track. Each state is rendered for a look.

#include "TrackPageFixture.h"

#include "DanmakuViewModel.h"
#include "FollowAction.h"
#include "TrackDetailViewModel.h"
#include "TrackPageFormat.h"
#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "services/accounts/AuthViewModel.h"
#include "services/catalog/CatalogService.h"
#include "services/playback/PlayerViewModel.h"
#include "support/QmlHarness.h"
#include "support/TestSupport.h"
#include "support/ViewChecks.h"
#include "ui/shell/ShellNavigation.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtQuickTest/quicktest.h>
#include <QTest>

#include <chrono>

using namespace kestro;
using namespace std::chrono_literals;
using kestro::localbackend::Reply;
using kestro::test::child;
using kestro::test::drawnTexts;

namespace {

constexpr int kWaitMs = 15000;

// The page alone, at the size the shell gives it in a window of the default size.
struct View {
    AppEnvironment environment;
    test::QmlHarness h;
    QQuickItem *page = nullptr;

    explicit View(qint64 trackID, QSize size = QSize(1190, 860))
        : h(size)
    {
        page = h.createFile(QStringLiteral("Kestro/Tracks/TrackDetailView.qml"),
                            {{QStringLiteral("environment"), QVariant::fromValue(&environment)},
                             {QStringLiteral("trackId"), double(trackID)}});
    }
    ~View()
    {
        if (environment.authViewModel().profileID())
            test::run(environment.authViewModel().signOut());
        if (TrackDetailViewModel *model = page ? vm() : nullptr)
            model->cancelLoad();
        if (!test::settleRequests(environment))
            qWarning("a request of the page stayed open");
    }

    TrackDetailViewModel *vm() const { return page->property("model").value<TrackDetailViewModel *>(); }
    // What the page draws as the track's read ends: its failure, or the page.
    QQuickItem *states() const { return page; }
    bool signIn()
    {
        test::run(environment.authViewModel().signIn(test::kDemoEmail, test::kDemoPassword));
        return environment.authViewModel().profileID().has_value();
    }
    bool shows(const char *name) const
    {
        QQuickItem *item = child(page, name);
        return item && item->isVisible();
    }
    QString text(const char *name) const { return child(page, name)->property("text").toString(); }
    void render(const QString &name)
    {
        QVERIFY(QQuickTest::qWaitForPolish(&h.window));
        h.save(QStringLiteral("ui_tracks"), name);
    }
    void waitForPage() const
    {
        QTRY_VERIFY_WITH_TIMEOUT(shows("trackPage"), kWaitMs);
        // Up next comes last among the reads the page shows.
        QTRY_VERIFY_WITH_TIMEOUT(child(page, "upNextRow0"), kWaitMs);
    }
};

} // namespace

class TrackDetailViewTest : public QObject {
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;

private slots:
    void initTestCase()
    {
        QVERIFY(test::serveSampleToTheApp(m_backend));
    }

    void cleanup() { m_backend.clearRoutes(); }

    void loadingThenErrorThenShownAgain()
    {
        Reply held = Reply::json(QJsonArray());
        held.delayMs = 60000;
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), held);
        View v(999);
        QVERIFY(v.page);
        QVERIFY(v.shows("loading"));
        QVERIFY(!v.shows("trackPage"));
        v.render(QStringLiteral("track_loading"));

        // Coming back on display, the track's read ends without a track: its error shows at once,
        // while the comments' read (held here) and the reads after it are still to come.
        m_backend.clearRoutes();
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/danmaku_comments"), held);
        v.vm()->startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(test::shown(v.states(), "errorState"), kWaitMs);
        QVERIFY(v.vm()->isLoading());
        QVERIFY(!v.shows("loading"));
        QVERIFY(!v.shows("trackPage"));
        QCOMPARE(child(child(v.states(), "errorState"), "title")->property("text").toString(),
                 QStringLiteral("エラー"));
        QCOMPARE(child(child(v.states(), "errorState"), "message")->property("text").toString(),
                 QStringLiteral("楽曲が見つかりません"));
        QCOMPARE(test::controlsUnder(child(v.states(), "error")), QStringList());
        v.render(QStringLiteral("track_error"));

        // Shown again, the page reads the track again.
        m_backend.clearRoutes();
        m_backend.clearRequests();
        v.page->setVisible(false);
        v.page->setVisible(true);
        QTRY_VERIFY_WITH_TIMEOUT(!m_backend.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks")).isEmpty(), kWaitMs);
    }

    void pageSignedIn()
    {
        View v(4);
        QVERIFY(v.signIn());
        v.vm()->startLoad();
        v.waitForPage();
        QTRY_COMPARE_WITH_TIMEOUT(child(child(v.page, "followButton"), "title")->property("text").toString(),
                                  QStringLiteral("フォロー中"), kWaitMs);
        QCOMPARE(child(child(v.page, "titleBlock"), "title")->property("text").toString(), QStringLiteral("雨の街角"));
        QCOMPARE(v.text("creatorLine"), QStringLiteral("水城 ハル ・ City Pop ・ 917"));
        QCOMPARE(child(child(v.page, "originBadge"), "label")->property("text").toString(), QStringLiteral("非AI"));
        QCOMPARE(child(v.page, "originBadge")->property("label").toString(), QStringLiteral("非AI"));
        QCOMPARE(v.text("playCount"), QStringLiteral("917 回再生"));
        QCOMPARE(v.text("reviewsCount"), QStringLiteral("3"));
        QCOMPARE(v.text("reviewCount"), QStringLiteral("(3 レビュー)"));
        QCOMPARE(v.text("lyricsPlaceholder"), QStringLiteral("歌詞はありません"));
        QVERIFY(!v.shows("commentList"));
        v.render(QStringLiteral("track_page"));

        // The comment list opens under the controls.
        v.h.click(child(v.page, "commentsToggle"));
        QVERIFY(v.vm()->commentsOpen());
        QVERIFY(v.shows("commentList"));
        const double first = v.vm()->danmaku()->comments().first().atSeconds;
        QCOMPARE(child(child(v.page, "commentRow0"), "commentTime")->property("text").toString(),
                 tracks::commentTimeLabel(first));
        QCOMPARE(child(child(v.page, "commentsToggle"), "label")->property("text").toString(),
                 QStringLiteral("コメント一覧を閉じる"));
        v.h.click(child(v.page, "replayToggle"));
        QVERIFY(!v.vm()->danmakuOn());
        QCOMPARE(child(child(v.page, "replayToggle"), "label")->property("text").toString(),
                 QStringLiteral("弾幕リプレイ OFF"));
        v.render(QStringLiteral("track_comments_open"));
    }

    // While this track plays the comments fly over the stage.
    void playing()
    {
        View v(1);
        QVERIFY(v.signIn());
        v.vm()->startLoad();
        v.waitForPage();
        PlayerViewModel &player = v.environment.playerViewModel();
        const Track track = test::run(v.environment.catalogService().fetchTrack(1));
        test::run(player.play(track, {track}));
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 1.2, kWaitMs);
        player.togglePlayPause();
        QVERIFY(v.shows("danmakuOverlay"));
        QCOMPARE(child(child(v.page, "playerCard"), "bigPlayButton")->property("isPlaying").toBool(), false);
        QVERIFY(v.shows("buzzButton"));
        QVERIFY(!v.shows("followButton")); // the user's own track
        v.render(QStringLiteral("track_playing_paused"));
    }

    // From the keyboard alone: Tab reaches the big play button (Return plays), the comment input
    // (Return posts what was typed) and the follow button (Return follows, again unfollows); each
    // shows the focus ring while it has the focus.
    void keyboardOnly()
    {
        View v(9);
        QVERIFY(v.signIn());
        v.vm()->startLoad();
        v.waitForPage();
        v.h.window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&v.h.window));
        const auto tabTo = [&v](const QString &name) {
            for (int presses = 0; presses < 80; ++presses) {
                QQuickItem *focused = v.h.window.activeFocusItem();
                if (focused && focused->objectName() == name)
                    return true;
                QTest::keyClick(&v.h.window, Qt::Key_Tab);
            }
            return false;
        };
        const auto ringShown = [&v] {
            QQuickItem *ring = child(v.h.window.activeFocusItem(), "focusRing");
            return ring && ring->isVisible();
        };

        QVERIFY(tabTo(QStringLiteral("bigPlayButton")));
        QVERIFY(ringShown());
        QTest::keyClick(&v.h.window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(v.vm()->stage()->isPlaying(), kWaitMs);
        // The controls keep showing while one of them has the focus, though the page hid them.
        QTRY_VERIFY_WITH_TIMEOUT(!v.vm()->stage()->chromeVisible(), kWaitMs);
        QCOMPARE(child(v.page, "stageChrome")->opacity(), 1.0);
        v.render(QStringLiteral("track_keyboard_play"));

        QVERIFY(tabTo(QStringLiteral("commentInput")));
        QVERIFY(ringShown());
        const qsizetype before = v.vm()->danmaku()->comments().size();
        v.h.type(QStringLiteral("nice"));
        QTest::keyClick(&v.h.window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(v.vm()->danmaku()->comments().size(), before + 1, kWaitMs);
        QCOMPARE(v.vm()->danmaku()->comments().last().body, QStringLiteral("nice"));

        QVERIFY(!v.vm()->follow()->isFollowed(v.vm()->creatorId()));
        QVERIFY(tabTo(QStringLiteral("followButton")));
        QVERIFY(ringShown());
        QTest::keyClick(&v.h.window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(v.vm()->follow()->isFollowed(v.vm()->creatorId()), kWaitMs);
        QTRY_COMPARE(child(child(v.page, "followButton"), "title")->property("text").toString(), QStringLiteral("フォロー中"));
        QTest::keyClick(&v.h.window, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(!v.vm()->follow()->isFollowed(v.vm()->creatorId()), kWaitMs);
        v.environment.playerViewModel().togglePlayPause();
    }

    void fullScreenAndEscape()
    {
        View v(4);
        v.vm()->startLoad();
        v.waitForPage();
        QVERIFY(!v.shows("fullscreenPlayer"));
        v.h.click(child(v.page, "fullscreenButton"));
        QVERIFY(v.vm()->isPlayerFullscreen());
        QTRY_VERIFY(v.shows("fullscreenPlayer"));
        QCOMPARE(v.text("fullscreenTitle"), QStringLiteral("雨の街角"));
        QCOMPARE(v.text("fullscreenCreator"), QStringLiteral("水城 ハル"));
        QTRY_COMPARE(child(v.page, "fullscreenPlayer")->opacity(), 1.0);   // faded in
        v.render(QStringLiteral("track_fullscreen"));

        v.h.window.requestActivate();
        QTest::keyClick(&v.h.window, Qt::Key_Escape);
        QVERIFY(!v.vm()->isPlayerFullscreen());
        QTRY_VERIFY(!v.shows("fullscreenPlayer"));

        // And the exit button.
        v.h.click(child(v.page, "fullscreenButton"));
        QTRY_VERIFY(v.shows("fullscreenPlayer"));
        v.h.click(child(v.page, "exitFullscreenButton"));
        QVERIFY(!v.vm()->isPlayerFullscreen());
    }

    // While the track plays the stage's controls hide with a fade; any activity brings them back
    // at once, also while a fade still runs. In the page and in full screen.
    void controlsHideWithAFadeAndComeBackAtOnce()
    {
        View v(1);
        test::TrackPageTestClock clock;
        v.vm()->stage()->setClock(clock.clock());
        v.vm()->startLoad();
        v.waitForPage();
        PlayerViewModel &player = v.environment.playerViewModel();
        player.setVolume(0);
        v.vm()->pressPlay();
        QTRY_VERIFY_WITH_TIMEOUT(v.vm()->stage()->isPlaying(), kWaitMs);

        const auto check = [&](const char *stageName, const QString &renderName) {
            QQuickItem *chrome = child(child(v.page, stageName), "stageChrome");
            QVERIFY(chrome);
            QObject *fadeOut = chrome->findChild<QObject *>(QStringLiteral("chromeFadeOut"));
            QVERIFY(fadeOut);
            v.vm()->stage()->revealChrome();
            QCOMPARE(chrome->opacity(), 1.0);
            v.render(renderName + QStringLiteral("_shown"));

            QSignalSpy fading(fadeOut, SIGNAL(runningChanged()));
            clock.advance(2500ms);
            QTRY_VERIFY_WITH_TIMEOUT(!v.vm()->stage()->chromeVisible(), kWaitMs);
            QTRY_COMPARE(chrome->opacity(), 0.0);
            QCOMPARE(fading.count(), 2);   // it ran, and ended
            v.render(renderName + QStringLiteral("_hidden"));

            // Back at once, without a fade in.
            v.vm()->stage()->revealChrome();
            QCOMPARE(chrome->opacity(), 1.0);
            // Hidden again, and back while that fade may still run.
            clock.advance(2500ms);
            QTRY_VERIFY_WITH_TIMEOUT(!v.vm()->stage()->chromeVisible(), kWaitMs);
            v.vm()->stage()->revealChrome();
            QCOMPARE(chrome->opacity(), 1.0);
            QVERIFY(!fadeOut->property("running").toBool());
        };
        check("playerCard", QStringLiteral("track_stage_controls"));
        if (QTest::currentTestFailed())
            return;
        v.vm()->enterFullscreen();
        QTRY_COMPARE(child(v.page, "fullscreenPlayer")->opacity(), 1.0);
        check("fullscreenPlayer", QStringLiteral("track_fullscreen_controls"));
        player.togglePlayPause();
    }

    void sideColumnWidth_data()
    {
        QTest::addColumn<int>("pageWidth");
        QTest::addColumn<double>("expected");
        QTest::newRow("900") << 900 << 360.0;
        QTest::newRow("1200") << 1200 << 408.0;
        QTest::newRow("wide") << 2000 << 440.0;
    }
    void sideColumnWidth()
    {
        QFETCH(int, pageWidth);
        QFETCH(double, expected);
        View v(6, QSize(pageWidth, 800));
        v.vm()->startLoad();
        v.waitForPage();
        QCOMPARE(child(v.page, "lyricsPanel")->width(), expected);
        QCOMPARE(child(v.page, "mainColumn")->width(), pageWidth - expected - 1);
        // On a page narrower than about 1140 points the up-next list moves under the details.
        QCOMPARE(child(v.page, "detailsRow")->property("sideBySide").toBool(), pageWidth >= 1200);
        if (pageWidth == 900) {
            v.render(QStringLiteral("track_narrow"));
            child(v.page, "mainColumn")->setProperty("contentY", 520.0);
            v.render(QStringLiteral("track_narrow_details"));
        }
    }

    // Signed out, the follow button only asks for a sign-in, on the review form's error line.
    void signedOutActionsShowTheLine()
    {
        View v(9);
        v.vm()->startLoad();
        v.waitForPage();
        QVERIFY(!v.shows("actionError"));
        QCOMPARE(v.vm()->likeHelpText(), QStringLiteral("ログインが必要です"));
        v.h.click(child(v.page, "followButton"));
        QTRY_VERIFY(v.shows("actionError"));
        QCOMPARE(v.text("actionError"), QStringLiteral("ログインが必要です"));

        // Stars: the third colours three and reads 3.0; the post button waits for a text.
        QCOMPARE(v.text("ratingLabel"), QStringLiteral("タップして評価"));
        v.h.click(child(v.page, "ratingStar3"));
        QCOMPARE(v.vm()->reviewDraft()->rating(), 3);
        QCOMPARE(v.text("ratingLabel"), QStringLiteral("3.0"));
        QVERIFY(!child(v.page, "postReviewButton")->isEnabled());
        v.vm()->reviewDraft()->setBody(QStringLiteral("夜に合う"));
        QVERIFY(child(v.page, "postReviewButton")->isEnabled());
        QCOMPARE(v.text("reviewCounter"), QStringLiteral("4/280"));
        // Scrolled to the review form and the reviews.
        QQuickItem *composer = child(v.page, "reviewComposer");
        child(v.page, "mainColumn")->setProperty("contentY", composer->mapToItem(child(v.page, "mainColumn"), QPointF()).y() - 120);
        v.render(QStringLiteral("track_signed_out_error_line"));
    }

    // The demo's private track, left open through a sign-out: the next account finds the page
    // saying the track cannot be found, with nothing of it drawn; the demo back finds it again.
    void privateTrackFollowsTheAccount()
    {
        const QString title = QStringLiteral("Midnight Loop");
        View v(2);
        QVERIFY(v.signIn());
        v.vm()->startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(v.shows("trackPage"), kWaitMs);
        QCOMPARE(child(child(v.page, "titleBlock"), "title")->property("text").toString(), title);
        QVERIFY(drawnTexts(v.page).contains(title));

        QVERIFY(test::signOutAndIn(v.environment, test::kNextEmail, test::kNextPassword));
        QTRY_VERIFY_WITH_TIMEOUT(test::shown(v.states(), "errorState") && !v.vm()->isLoading(), kWaitMs);
        QVERIFY(!v.shows("trackPage"));
        QCOMPARE(child(child(v.states(), "errorState"), "message")->property("text").toString(),
                 QStringLiteral("楽曲が見つかりません"));
        QVERIFY(QQuickTest::qWaitForPolish(&v.h.window));
        QVERIFY2(!drawnTexts(v.page).contains(title), qPrintable(drawnTexts(v.page).join(QStringLiteral(" / "))));
        v.render(QStringLiteral("track_private_next_account"));

        QVERIFY(test::signOutAndIn(v.environment, test::kDemoEmail, test::kDemoPassword));
        QTRY_VERIFY_WITH_TIMEOUT(v.shows("trackPage"), kWaitMs);
        QCOMPARE(child(child(v.page, "titleBlock"), "title")->property("text").toString(), title);
        QTRY_VERIFY_WITH_TIMEOUT(!v.vm()->isLoading(), kWaitMs);
    }

    // The shell's track destination opens this page for its id.
    void shellOpensThePage()
    {
        AppEnvironment environment;
        test::QmlHarness h(QSize(1440, 900));
        QQuickItem *shell = h.createFile(QStringLiteral("Kestro/Shell/AppShellView.qml"),
                                         {{QStringLiteral("environment"), QVariant::fromValue(&environment)}});
        QVERIFY(shell);
        auto *navigation = shell->property("navigation").value<ShellNavigation *>();
        navigation->pushTrack(13);
        QQuickItem *stack = shell->property("contentStack").value<QQuickItem *>();
        QQuickItem *top = nullptr;
        QMetaObject::invokeMethod(stack, "get", Q_RETURN_ARG(QQuickItem *, top), Q_ARG(int, 1));
        QVERIFY(top);
        QQuickItem *screen = top->property("screenItem").value<QQuickItem *>();
        QVERIFY(screen);
        QCOMPARE(screen->objectName(), QStringLiteral("trackDetailView"));
        QCOMPARE(screen->property("trackId").toDouble(), 13.0);
        QTRY_VERIFY_WITH_TIMEOUT(child(screen, "trackPage")->isVisible(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(child(child(screen, "titleBlock"), "title")->property("text").toString(), QStringLiteral("Tokyo Rain"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(child(screen, "upNextRow0"), kWaitMs);
        QVERIFY(QQuickTest::qWaitForPolish(&h.window));
        h.save(QStringLiteral("ui_tracks"), QStringLiteral("track_in_shell"));
        QVERIFY(test::settleRequests(environment));
    }
};

QTEST_MAIN(TrackDetailViewTest)
#include "tst_trackdetailview.moc"
