// The Apple Music song page as the user sees it, on the composition root over the local backend's
// sample data: loading, the error state (no retry: showing the page again loads), the page signed out (the connect
// banner and posting gate), signed in with the user's own review, the subscribe and full-playback states of a scripted
// music layer, the page while its song plays, empty lists, the add-to-playlist sheet, the editor another account finds
// after a sign-out, "更新" pressed signed out, and the shell opening the page for an Apple Music song. Each state is
// rendered for a look.

#include "SongPageFixture.h"

#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "services/accounts/AuthViewModel.h"
#include "services/applemusic/AppleMusicAuthService.h"
#include "services/reviews/AmReviewsService.h"
#include "support/AppTestMain.h"
#include "support/QmlHarness.h"
#include "support/TestSupport.h"
#include "ui/applemusic/AppleMusicViewTest.h"
#include "ui/shell/ShellNavigation.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QtQuickTest/quicktest.h>
#include <QTest>

using namespace kestro;
using namespace std::chrono_literals;
using kestro::localbackend::Reply;
using kestro::musickit::AuthorizationStatus;
using kestro::test::child;
using kestro::test::shown;
using kestro::test::textOf;

namespace {

constexpr int kWaitMs = 15000;

// The page alone, at the size the shell gives it in a window of the default size, on a composition
// root that reads a scripted music layer (not connected until scripted otherwise) and plays Apple
// Music songs on the test's engine.
struct View {
    // Both outlive the composition root that reads them.
    test::ScriptedMusicKit kit;
    test::GatedEngine engine;
    AppEnvironment environment{test::songPagePlatform(test::MusicLayer::Scripted, kit)};
    PlayerViewModel &player = environment.playerViewModel();
    test::QmlHarness h;
    QQuickItem *page = nullptr;
    test::TrackPageTestClock clock;

    explicit View(const QString &catalogId = test::kSong, QSize size = QSize(1190, 860))
        : h(size)
    {
        player.attach(&engine, player.playHistory());
        page = h.createFile(QStringLiteral("Kestro/AppleMusic/AppleMusicTrackDetailView.qml"),
                            {{QStringLiteral("environment"), QVariant::fromValue(&environment)},
                             {QStringLiteral("catalogId"), catalogId}});
    }
    ~View()
    {
        engine.held = false;
        if (environment.authViewModel().profileID())
            test::run(environment.authViewModel().signOut());
        if (AppleMusicTrackDetailViewModel *model = page ? vm() : nullptr)
            model->cancelLoad();
        if (!test::settleRequests(environment))
            qWarning("a request of the page stayed open");
    }

    AppleMusicTrackDetailViewModel *vm() const
    {
        return page->property("model").value<AppleMusicTrackDetailViewModel *>();
    }
    bool signIn()
    {
        test::run(environment.authViewModel().signIn(test::kDemoEmail, test::kDemoPassword));
        return environment.authViewModel().profileID().has_value();
    }
    // The music layer is in `status` from now on, with a subscription that can or cannot play
    // catalog content, and the page's stage runs on the test's clock.
    void script(AuthorizationStatus status, bool canPlayCatalogContent)
    {
        kit.status = status;
        kit.subscription.canPlayCatalogContent = canPlayCatalogContent;
        vm()->stage()->setClock(clock.clock());
        test::run(environment.appleMusicAuthService().refreshStatus());
    }
    bool shows(const char *name) const { return shown(page, name); }
    QString text(const char *name) const { return textOf(page, name); }
    QString label(const char *button) const { return textOf(child(page, button), "label"); }
    void waitForPage() const
    {
        QTRY_VERIFY_WITH_TIMEOUT(shows("songPage"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!vm()->isLoading(), kWaitMs);
    }
    void scrollTo(const char *name)
    {
        QQuickItem *scroller = child(page, "songPage");
        scroller->setProperty("contentY", child(page, name)->mapToItem(scroller, QPointF()).y()
                                              + scroller->property("contentY").toDouble() - 20);
    }
    void render(const QString &name)
    {
        QVERIFY(QQuickTest::qWaitForPolish(&h.window));
        h.save(QStringLiteral("ui_applemusic"), name);
    }
};

} // namespace

class SongPageViewTest : public QObject {
    Q_OBJECT

    localbackend::LocalBackend m_backend;

private slots:
    void initTestCase() { QVERIFY(test::serveSampleToTheApp(m_backend)); }

    void cleanup() { m_backend.clearRoutes(); }

    // The spinner while the first load runs, then the failure, with nothing to press: the page
    // loads only as it comes on display, and showing it again loads again.
    void loadingThenErrorWithoutRetry()
    {
        Reply held = Reply::json(QJsonObject{});
        held.delayMs = 60000;
        m_backend.route(QStringLiteral("POST"), QStringLiteral("/functions/v1/cache-am-track"), held);
        View v(QStringLiteral("1799999999"));
        QVERIFY(v.page);
        QVERIFY(v.shows("loading"));
        QVERIFY(!v.shows("songPage") && !v.shows("error"));
        v.render(QStringLiteral("song_loading"));

        m_backend.clearRoutes();
        v.vm()->startLoad();   // as coming back on display would
        QTRY_VERIFY_WITH_TIMEOUT(v.shows("error"), kWaitMs);
        QCOMPARE(textOf(child(v.page, "errorState"), "title"), QStringLiteral("エラー"));
        QCOMPARE(textOf(child(v.page, "errorState"), "message"), QStringLiteral("楽曲が見つかりません"));
        QCOMPARE(test::controlsUnder(child(v.page, "error")), QStringList());
        v.render(QStringLiteral("song_error"));

        m_backend.clearRequests();
        v.page->setVisible(false);
        v.page->setVisible(true);
        QTRY_VERIFY_WITH_TIMEOUT(!m_backend.requests(QStringLiteral("POST"), QStringLiteral("/functions/v1/cache-am-track")).isEmpty(),
                                 kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!v.vm()->isLoading(), kWaitMs);
        QVERIFY(v.shows("error"));
    }

    // Signed out and not connected: the header, the connect banner and gate, the reviews without
    // "編集", the songs to hear next; then the comment list.
    void pageSignedOut()
    {
        View v;
        v.waitForPage();
        QTRY_VERIFY_WITH_TIMEOUT(child(v.page, "upNextRow3"), kWaitMs);
        QQuickItem *header = child(v.page, "songHeader");
        QCOMPARE(textOf(header, "title"), QStringLiteral("夜の向こうへ"));
        QCOMPARE(textOf(header, "artist"), QStringLiteral("Yoru Ensemble"));
        QVERIFY(!shown(header, "album"));
        QCOMPARE(textOf(header, "ratingText"), QStringLiteral("4.5"));   // the two reviews the sample holds
        QCOMPARE(child(header, "ratingStars")->property("filled").toInt(), 5);
        QCOMPARE(textOf(header, "reviewCount"), QStringLiteral("(2 レビュー)"));
        QCOMPARE(v.label("headerPlayButton"), QStringLiteral("再生"));
        QCOMPARE(v.label("playlistButton"), QStringLiteral("プレイリスト"));

        QVERIFY(v.shows("stageBadge"));
        QVERIFY(v.shows("buzzButton"));
        QVERIFY(v.shows("previewBanner"));
        QCOMPARE(v.label("bannerButton"), QStringLiteral("フルを聴く"));
        QCOMPARE(v.text("bannerText"), QStringLiteral("プレビュー再生中 · Apple Music 連携でフル再生"));

        QVERIFY(v.shows("postingGate"));
        QCOMPARE(v.text("gateMessage"), QStringLiteral("弾幕を投稿するには Apple Music との連携が必要です。"));
        QCOMPARE(v.label("connectButton"), QStringLiteral("Apple Musicと連携する"));
        QVERIFY(!v.shows("subscribeButton"));
        QVERIFY(!v.shows("quickEmoji") && !v.shows("commentInput") && !v.shows("sendButton"));
        QVERIFY(v.shows("replayToggle") && v.shows("commentsToggle"));
        QVERIFY(!v.shows("commentList"));

        QCOMPARE(v.text("editorTitle"), QStringLiteral("評価する"));
        QCOMPARE(v.label("postReviewButton"), QStringLiteral("投稿"));
        QVERIFY(!child(v.page, "postReviewButton")->isEnabled());
        QVERIFY(!v.shows("deleteReviewButton"));
        QCOMPARE(v.text("ratingLabel"), QStringLiteral("タップして評価"));
        QCOMPARE(v.text("reviewCounter"), QStringLiteral("0/280"));
        QVERIFY(v.shows("reviewRow1") && !v.shows("noReviews"));
        QCOMPARE(textOf(child(v.page, "reviewRow0"), "stars"), QStringLiteral("★★★★★"));
        QVERIFY(!shown(child(v.page, "reviewRow0"), "editButton"));
        QVERIFY(!v.shows("noUpNext") && !v.shows("actionError"));
        v.render(QStringLiteral("song_page"));

        // Signed out, a star and a text enable the post button; a tap asks for a sign-in.
        v.scrollTo("detailColumns");
        v.h.click(child(v.page, "ratingStar3"));
        QCOMPARE(v.vm()->reviewDraft()->rating(), 3);
        QCOMPARE(v.text("ratingLabel"), QStringLiteral("3.0"));
        v.vm()->reviewDraft()->setBody(QStringLiteral("ストリングスが美しい"));
        QCOMPARE(v.text("reviewCounter"), QStringLiteral("10/280"));
        QVERIFY(child(v.page, "postReviewButton")->isEnabled());
        v.h.click(child(v.page, "postReviewButton"));
        QTRY_VERIFY(v.shows("actionError"));
        QCOMPARE(v.text("actionError"), QStringLiteral("ログインが必要です"));
        v.render(QStringLiteral("song_columns_signed_out"));

        // The comment list, under the switches: times cut to whole seconds.
        v.h.click(child(v.page, "commentsToggle"));
        QVERIFY(v.vm()->commentsOpen());
        QTRY_VERIFY(v.shows("commentList"));
        QCOMPARE(textOf(child(v.page, "commentRow0"), "commentTime"), QStringLiteral("0:01"));
        QCOMPARE(textOf(child(v.page, "commentRow3"), "commentTime"), QStringLiteral("0:09"));
        QVERIFY(!v.shows("noComments"));
        QCOMPARE(v.label("commentsToggle"), QStringLiteral("コメント一覧を閉じる"));
        v.h.click(child(v.page, "replayToggle"));
        QCOMPARE(v.label("replayToggle"), QStringLiteral("弾幕リプレイ OFF"));
        v.scrollTo("danmakuCard");
        v.render(QStringLiteral("song_comments_open"));
    }

    // The user's own review fills the editor, which then updates it and offers "削除"; only that
    // row shows "編集".
    void signedInWithOwnReview()
    {
        View v;
        QVERIFY(v.signIn());
        test::run(v.environment.amReviewsService().saveReview(test::kSong, test::kDemoProfile, 4,
                                                              QStringLiteral("何度聴いても飽きない。")));
        v.vm()->startLoad();
        v.waitForPage();
        QTRY_COMPARE_WITH_TIMEOUT(v.text("editorTitle"), QStringLiteral("レビューを更新"), kWaitMs);
        QCOMPARE(v.vm()->reviewDraft()->body(), QStringLiteral("何度聴いても飽きない。"));
        QCOMPARE(child(v.page, "reviewEditor")->property("body").toString(), QStringLiteral("何度聴いても飽きない。"));
        QCOMPARE(v.label("postReviewButton"), QStringLiteral("更新"));
        QVERIFY(v.shows("deleteReviewButton"));
        QCOMPARE(v.text("ratingLabel"), QStringLiteral("4.0"));
        QVERIFY(shown(child(v.page, "reviewRow0"), "editButton"));
        QVERIFY(!shown(child(v.page, "reviewRow1"), "editButton"));
        QCOMPARE(textOf(child(v.page, "songHeader"), "reviewCount"), QStringLiteral("(3 レビュー)"));   // the own review counts
        v.scrollTo("detailColumns");
        v.render(QStringLiteral("song_own_review"));

        // "編集" on another's row is not offered; on the own row it refills the editor.
        v.vm()->reviewDraft()->setBody(QString(281, QChar(0x3042)));
        QCOMPARE(child(v.page, "reviewCounter")->property("color").value<QColor>(), QColor(0xFF, 0x6E, 0x9A));
        QVERIFY(!child(v.page, "postReviewButton")->isEnabled());
        v.render(QStringLiteral("song_review_too_long"));
        v.h.click(child(child(v.page, "reviewRow0"), "editButton"));
        QCOMPARE(v.vm()->reviewDraft()->body(), QStringLiteral("何度聴いても飽きない。"));

        // The add-to-playlist sheet comes for the song.
        v.h.click(child(v.page, "playlistButton"));
        QVERIFY(v.vm()->hasAddSong());
        QObject *host = v.page->findChild<QObject *>(QStringLiteral("addAmToPlaylistHost"));
        QVERIFY(host);
        QTRY_VERIFY(host->property("opened").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(child(v.h.window.contentItem(), "addAmToPlaylistSheet"), kWaitMs);
        QTRY_COMPARE(test::shownOpacity(child(v.h.window.contentItem(), "addAmToPlaylistSheet")), 1.0);   // faded in
        v.render(QStringLiteral("song_add_to_playlist"));
        QMetaObject::invokeMethod(host, "close");
        QTRY_VERIFY(!v.vm()->hasAddSong());

        v.h.click(child(v.page, "deleteReviewButton"));
        QTRY_COMPARE_WITH_TIMEOUT(v.text("editorTitle"), QStringLiteral("評価する"), kWaitMs);
        QCOMPARE(v.vm()->reviews().size(), 2);
    }

    // Text typed into the editor and a chosen rating, then another account signs in over the page:
    // the editor it sees is empty and speaks of a first review again.
    void nextAccountFindsTheEditorEmpty()
    {
        View v(QStringLiteral("1700000006"));
        QVERIFY(v.signIn());
        v.vm()->startLoad();
        v.waitForPage();
        v.scrollTo("detailColumns");
        v.h.click(child(v.page, "ratingStar3"));
        QQuickItem *area = child(child(v.page, "reviewScroller"), "reviewEditor");
        QVERIFY(area);
        v.h.click(area);
        v.h.type(QStringLiteral("left unsaved"));
        QCOMPARE(v.vm()->reviewDraft()->body(), QStringLiteral("left unsaved"));
        QCOMPARE(v.text("ratingLabel"), QStringLiteral("3.0"));
        QVERIFY(child(v.page, "postReviewButton")->isEnabled());

        QVERIFY(test::signOutAndIn(v.environment, test::kNextEmail, test::kNextPassword));
        QTRY_COMPARE(area->property("text").toString(), QString());
        QCOMPARE(v.text("ratingLabel"), QStringLiteral("タップして評価"));
        QCOMPARE(v.text("editorTitle"), QStringLiteral("評価する"));
        QVERIFY(!child(v.page, "postReviewButton")->isEnabled());
        v.render(QStringLiteral("song_next_account_editor"));
    }

    // Signed out over the demo's own review, "更新" asks for a sign-in and sends nothing. The line
    // sits under the reviews, below where a reader scrolled to reach the button: each tap brings
    // it into view.
    void signedOutUpdateAsksForSignIn()
    {
        const QString catalogId = QStringLiteral("1700000012");
        m_backend.tables().insert(
            QStringLiteral("reviews"),
            QJsonObject{{QStringLiteral("id"), 99031},
                        {QStringLiteral("source"), QStringLiteral("apple_music")},
                        {QStringLiteral("am_catalog_id"), catalogId},
                        {QStringLiteral("author_id"), test::kDemoProfile.toString(QUuid::WithoutBraces)},
                        {QStringLiteral("rating"), 4},
                        {QStringLiteral("body"), QStringLiteral("サビの前の静けさがいい。")}});
        const auto removeReview = qScopeGuard([this, catalogId] {
            m_backend.tables().remove(QStringLiteral("reviews"), QStringLiteral("am_catalog_id"), catalogId);
        });
        View v(catalogId);
        QVERIFY(v.signIn());
        v.waitForPage();
        QTRY_COMPARE_WITH_TIMEOUT(v.text("editorTitle"), QStringLiteral("レビューを更新"), kWaitMs);
        test::run(v.environment.authViewModel().signOut());
        QTRY_VERIFY_WITH_TIMEOUT(!v.vm()->isLoading(), kWaitMs);
        QCOMPARE(v.label("postReviewButton"), QStringLiteral("更新"));
        QQuickItem *button = child(v.page, "postReviewButton");
        QVERIFY(button->isEnabled());

        QQuickItem *scroller = child(v.page, "songPage");
        const auto inView = [scroller](QQuickItem *item) {
            const QRectF shownAt = item->mapRectToItem(scroller, QRectF(0, 0, item->width(), item->height()));
            return shownAt.top() >= 0 && shownAt.bottom() <= scroller->height();
        };
        // Just far enough down to see the button, then again after a look further up.
        const auto scrollToButton = [&] {
            QVERIFY(QQuickTest::qWaitForPolish(&v.h.window));
            const qreal buttonBottom = button->mapToItem(scroller, QPointF(0, button->height())).y()
                + scroller->property("contentY").toDouble();
            scroller->setProperty("contentY", buttonBottom + 8 - scroller->height());
            QVERIFY(inView(button));
        };
        m_backend.clearRequests();
        for (int tap = 0; tap < 2; ++tap) {
            scrollToButton();
            v.h.click(button);
            QTRY_VERIFY(v.shows("actionError"));
            QCOMPARE(v.text("actionError"), QStringLiteral("ログインが必要です"));
            QTRY_VERIFY(inView(child(v.page, "actionError")));
        }
        QVERIFY(m_backend.requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/reviews")).isEmpty());
        QVERIFY(m_backend.requests(QStringLiteral("PATCH"), QStringLiteral("/rest/v1/reviews")).isEmpty());
        v.render(QStringLiteral("song_update_signed_out"));
    }

    void subscribeAndFullStates()
    {
        View v;
        v.waitForPage();
        v.script(AuthorizationStatus::Authorized, false);
        QCOMPARE(v.text("gateMessage"), QStringLiteral("弾幕投稿には Apple Music サブスクリプションが必要です。"));
        QCOMPARE(v.label("subscribeButton"), QStringLiteral("Apple Music に加入"));
        QVERIFY(!v.shows("connectButton"));
        QCOMPARE(v.label("bannerButton"), QStringLiteral("フルを聴く"));
        QCOMPARE(v.text("bannerText"), QStringLiteral("プレビュー再生中 · サブスクリプションが必要です"));
        v.render(QStringLiteral("song_subscribe"));

        v.script(AuthorizationStatus::Authorized, true);
        QVERIFY(!v.shows("previewBanner"));
        QVERIFY(!v.shows("postingGate"));
        QVERIFY(v.shows("quickEmoji") && v.shows("commentInput") && v.shows("sendButton"));
        QVERIFY(!child(v.page, "sendButton")->isEnabled());
        v.vm()->setDanmakuBody(QStringLiteral("  "));
        QVERIFY(!child(v.page, "sendButton")->isEnabled());
        v.vm()->setDanmakuBody(QStringLiteral("サビ"));
        QVERIFY(child(v.page, "sendButton")->isEnabled());
        v.render(QStringLiteral("song_full_capability"));
    }

    // While the song plays here the comments fly over the stage; the controls fade 2.5 s later.
    void playing()
    {
        View v;
        v.waitForPage();
        v.script(AuthorizationStatus::NotDetermined, false);
        v.vm()->pressStagePlay();
        QTRY_VERIFY_WITH_TIMEOUT(v.vm()->stage()->isPlaying(), kWaitMs);
        v.engine.time = 12.6;
        QTRY_COMPARE_WITH_TIMEOUT(v.player.currentTime(), 12.6, kWaitMs);
        QVERIFY(v.shows("danmakuOverlay"));
        QCOMPARE(v.label("headerPlayButton"), QStringLiteral("一時停止"));
        QCOMPARE(child(v.page, "bigPlayButton")->property("isPlaying").toBool(), true);
        QVERIFY(v.shows("previewBanner"));   // a preview, not connected
        v.render(QStringLiteral("song_playing"));

        v.clock.advance(2600ms);
        QTRY_VERIFY_WITH_TIMEOUT(!v.vm()->stage()->chromeVisible(), kWaitMs);
        QTRY_COMPARE(child(v.page, "stageBadge")->opacity(), 0.0);
        QTRY_COMPARE(child(v.page, "stageChrome")->opacity(), 0.0);   // faded out
        v.render(QStringLiteral("song_playing_controls_hidden"));
        // A tap on the stage brings them back.
        v.h.click(child(v.page, "stageSurface"));
        QVERIFY(v.vm()->stage()->chromeVisible());
    }

    void emptyLists()
    {
        View v(test::kOtherSong);
        v.waitForPage();
        QTRY_VERIFY_WITH_TIMEOUT(child(v.page, "upNextRow0"), kWaitMs);
        QVERIFY(v.shows("noReviews"));
        QCOMPARE(v.text("noReviews"), QStringLiteral("まだレビューはありません"));
        QVERIFY(!v.shows("buzzButton"));
        v.h.click(child(v.page, "commentsToggle"));
        QTRY_VERIFY(v.shows("noComments"));
        QCOMPARE(v.text("noComments"), QStringLiteral("まだ弾幕はありません"));
        v.scrollTo("commentList");
        v.render(QStringLiteral("song_empty_lists"));
    }

    // The shell's Apple Music destination opens this page for its catalog id.
    void shellOpensThePage()
    {
        AppEnvironment environment;
        test::QmlHarness h(QSize(1440, 900));
        QQuickItem *shell = h.createFile(QStringLiteral("Kestro/Shell/AppShellView.qml"),
                                         {{QStringLiteral("environment"), QVariant::fromValue(&environment)}});
        QVERIFY(shell);
        auto *navigation = shell->property("navigation").value<ShellNavigation *>();
        navigation->pushAppleMusic(test::kSong);
        QQuickItem *stack = shell->property("contentStack").value<QQuickItem *>();
        QQuickItem *top = nullptr;
        QMetaObject::invokeMethod(stack, "get", Q_RETURN_ARG(QQuickItem *, top), Q_ARG(int, 1));
        QVERIFY(top);
        QQuickItem *screen = top->property("screenItem").value<QQuickItem *>();
        QVERIFY(screen);
        QCOMPARE(screen->objectName(), QStringLiteral("appleMusicTrackDetailView"));
        QCOMPARE(screen->property("catalogId").toString(), test::kSong);
        QTRY_VERIFY_WITH_TIMEOUT(child(screen, "songPage")->isVisible(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(child(screen, "upNextRow0"), kWaitMs);
        QCOMPARE(textOf(child(screen, "songHeader"), "title"), QStringLiteral("夜の向こうへ"));

        QVERIFY(QQuickTest::qWaitForPolish(&h.window));
        h.save(QStringLiteral("ui_applemusic"), QStringLiteral("song_in_shell"));

        // An up-next song opens its own page on top.
        const QString next = child(screen, "upNextRow0")->property("itemKey").toString().mid(3);
        QQuickItem *scroller = child(screen, "songPage");
        scroller->setProperty("contentY", child(screen, "upNext")->mapToItem(scroller, QPointF()).y() - 20);
        h.click(child(child(screen, "upNextRow0"), "openButton"));
        QCOMPARE(navigation->depth(), 2);
        QCOMPARE(navigation->pathKeys().last(), QStringLiteral("appleMusic:") + next);
        QVERIFY(test::settleRequests(environment));
    }
};

KESTRO_APP_TEST_MAIN(SongPageViewTest)
#include "tst_songpageview.moc"
