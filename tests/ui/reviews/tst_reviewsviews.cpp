// The reviewer ranking, the reviewer page, the articles grid and the article page on a real
// composition root over the local backend with its sample data: what each shows while loading,
// loaded, empty, failed and missing; the follow buttons signed in and out; the intents they
// raise; and the walk through the shell from the sidebar to an album page and a track page.
// Renders go under the build directory.

#include "ArticleDetailViewModel.h"
#include "FollowAction.h"
#include "ReviewerDetailViewModel.h"
#include "ReviewersViewModel.h"
#include "RowListModel.h"

#include "environment/AppEnvironment.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "services/accounts/AuthViewModel.h"
#include "support/AppTestMain.h"
#include "support/QmlHarness.h"
#include "support/TestSupport.h"
#include "ui/shell/ShellNavigation.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <algorithm>

using namespace kestro;
using kestro::localbackend::Reply;
using kestro::test::allNamed;
using kestro::test::child;
using kestro::test::controlsUnder;
using kestro::test::shown;
using kestro::test::textOf;
using kestro::test::visibleStates;

namespace {

// The ranking reads every visible review; on a loaded machine under the sanitizers a screen can
// take a while.
constexpr int kWaitMs = 30000;
const QString kArea = QStringLiteral("ui_reviews");
const QString kEmail = QStringLiteral("demo@kestro.app");
const QString kPassword = QStringLiteral("kestro-demo");
// A reviewer this test adds: a blank name and one review, of an Apple Music song.
const QString kSongOnly = QStringLiteral("0f6c2a8e-5b1d-4c3e-9a7f-2d8e6b4a1c90");

// Waits until `root` shows the item called `name`; a timeout says what it shows instead.
#define WAIT_SHOWN(root, name)                                                                                         \
    QTRY_VERIFY2_WITH_TIMEOUT(shown(root, name),                                                                       \
                              qPrintable(QStringLiteral("shows: ")                                                     \
                                         + visibleStates(root,                                                         \
                                                         {"loading", "error", "empty", "reviewersPage",                \
                                                          "reviewerPage", "articlesPage", "articlePage"})),            \
                              kWaitMs)

Reply failure()
{
    return Reply::error(503, QJsonObject{{"message", "upstream unavailable"}});
}

// A reply held back long enough for the screen to be hidden before it comes.
Reply slowly(const QJsonValue &value)
{
    Reply reply = Reply::json(value);
    reply.delayMs = 3000;
    return reply;
}

// The follows table as a signed-in screen reads it while a follow is tapped: the screen's read of
// the user's follow set answers late, and as if nobody were followed; a toggle's own look-up
// answers at once that the pair is not followed yet (its write goes to the real table).
Reply lateFollowSet(const localbackend::RecordedRequest &request)
{
    Reply reply = Reply::json(QJsonArray{});
    if (request.queryValue(QStringLiteral("select")) == QLatin1String("creator_id"))
        reply.delayMs = 3000;
    return reply;
}

QColor colourOf(QQuickItem *item)
{
    return item ? item->property("color").value<QColor>() : QColor();
}

} // namespace

class TestReviewsViews : public QObject
{
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;

    struct Screen {
        AppEnvironment environment;
        test::QmlHarness h;
        QQuickItem *root = nullptr;

        explicit Screen(const QString &file, QVariantMap properties = {}, QSize size = QSize(1100, 760))
            : h(size)
        {
            properties.insert(QStringLiteral("environment"), QVariant::fromValue(&environment));
            root = h.createFile(QStringLiteral("Kestro/Reviews/") + file, properties);
        }
        void signIn()
        {
            test::run(environment.authViewModel().signIn(kEmail, kPassword));
            QCOMPARE(environment.authViewModel().phase(), AuthViewModel::Phase::SignedIn);
        }
        QString save(const QString &name) { return h.save(kArea, name); }
    };

    // Tall enough for every card of the ranking to be built.
    static std::unique_ptr<Screen> ranking()
    {
        return std::make_unique<Screen>(QStringLiteral("ReviewersView.qml"), QVariantMap{}, QSize(1100, 1700));
    }
    static std::unique_ptr<Screen> reviewerPage(const QString &handle)
    {
        return std::make_unique<Screen>(QStringLiteral("ReviewerDetailView.qml"),
                                        QVariantMap{{QStringLiteral("handle"), handle}});
    }
    static std::unique_ptr<Screen> articles() { return std::make_unique<Screen>(QStringLiteral("ArticlesView.qml")); }
    static std::unique_ptr<Screen> articlePage(const QString &kind, qint64 id)
    {
        return std::make_unique<Screen>(QStringLiteral("ArticleDetailView.qml"),
                                        QVariantMap{{QStringLiteral("kind"), kind},
                                                    {QStringLiteral("articleId"), double(id)}});
    }

    static QList<QQuickItem *> cards(QQuickItem *root, const char *name)
    {
        return allNamed(root, QString::fromLatin1(name));
    }
    // The ranking card whose name reads `name`.
    static QQuickItem *cardOf(QQuickItem *root, const QString &name)
    {
        for (QQuickItem *card : cards(root, "reviewerCard")) {
            if (textOf(card, "name") == name)
                return card;
        }
        return nullptr;
    }
    static QString followLabel(QQuickItem *scope) { return textOf(child(scope, "followButton"), "followLabel"); }

    static void signOutStoredSession()
    {
        AppEnvironment environment;
        test::run(environment.authViewModel().signOut());
    }

private slots:
    void initTestCase()
    {
        localbackend::loadSampleData(m_backend);
        QVERIFY(m_backend.start());
        qputenv("KESTRO_BACKEND_URL", m_backend.baseUrl().toString().toUtf8());
        qputenv("KESTRO_BACKEND_KEY", m_backend.publishableKey().toUtf8());
        m_backend.tables().insert(QStringLiteral("profiles"),
                                  QJsonObject{{"id", kSongOnly}, {"display_name", "  "}, {"handle", "song_only"},
                                              {"soft_hidden", false}});
        m_backend.tables().insert(QStringLiteral("reviews"),
                                  QJsonObject{{"source", "apple_music"}, {"am_catalog_id", "1700000003"},
                                              {"author_id", kSongOnly}, {"rating", 4}, {"body", "いい残響。"},
                                              {"helpful_count", 3}, {"soft_hidden", false},
                                              {"created_at", "2020-01-01T00:00:00Z"}});
    }

    void init() { signOutStoredSession(); }

    void cleanup()
    {
        m_backend.clearRoutes();
        m_backend.clearRequests();
    }

    // Signed out: every ranked reviewer as a card, first place first, without follow buttons and
    // without asking for follows. The avatar and the name open the reviewer; the newest review
    // its track, or the reviewer when it is about an Apple Music song.
    void rankingListsEveryReviewer()
    {
        auto s = ranking();
        QVERIFY(s->root);
        QVERIFY(shown(s->root, "loading"));
        WAIT_SHOWN(s->root, "reviewerCard");
        QCOMPARE(textOf(s->root, "pageTitle"), QStringLiteral("トップレビュアー"));
        QCOMPARE(textOf(s->root, "pageSubtitle"),
                 QStringLiteral("良いレビューが、良い音楽を見つけやすくする。今月もっとも「参考になった」を集めたレビュアー。"));

        const QList<QQuickItem *> all = cards(s->root, "reviewerCard");
        QStringList names, ranks;
        for (QQuickItem *card : all) {
            names.append(textOf(card, "name"));
            ranks.append(textOf(card, "rank"));
        }
        QCOMPARE(names, (QStringList{"KAITO", "空野 そら", "水城 ハル", "Groove Kitchen", "Lumen Orchestra",
                                     "ネオン通り", "  ", "Kestro デモ"}));
        QCOMPARE(ranks, (QStringList{"1", "2", "3", "4", "5", "6", "7", "8"}));
        QCOMPARE(colourOf(child(all.at(2), "rank")), QColor(0xFF, 0x69, 0x52));
        QCOMPARE(colourOf(child(all.at(3), "rank")), QColor(0x5A, 0x5F, 0x6B));

        QQuickItem *kaito = all.first();
        QCOMPARE(textOf(kaito, "badgeLabel"), QStringLiteral("殿堂入り"));
        QCOMPARE(textOf(kaito, "reviewCount"), QStringLiteral("5 件のレビュー"));
        QCOMPARE(textOf(kaito, "helpful"), QStringLiteral("2.7K"));
        QVERIFY(textOf(kaito, "genres").startsWith(QStringLiteral("得意: ")));
        QCOMPARE(textOf(kaito, "lastTrackTitle"), QStringLiteral("はじまりの音"));
        QCOMPARE(child(kaito, "avatar")->property("initial").toString(), QStringLiteral("K"));
        QStringList badges;
        for (QQuickItem *card : all)
            badges.append(textOf(card, "badgeLabel"));
        QCOMPARE(badges, (QStringList{"殿堂入り", "ゴールド", "シルバー", "ブロンズ", "ブロンズ", "ブロンズ", "ブロンズ",
                                      "ブロンズ"}));

        // A blank name shows "?"; no genres leaves out the second dot and "得意".
        QQuickItem *songOnly = all.at(6);
        QCOMPARE(child(songOnly, "avatar")->property("initial").toString(), QStringLiteral("?"));
        QVERIFY(!shown(songOnly, "genreDot"));
        QVERIFY(!shown(songOnly, "genres"));
        QCOMPARE(textOf(songOnly, "lastTrackTitle"), QStringLiteral("Apple Music"));

        QVERIFY(allNamed(s->root, QStringLiteral("followButton")).isEmpty());
        QVERIFY(m_backend.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/follows")).isEmpty());
        QTest::qWait(300);
        s->save(QStringLiteral("ranking"));

        QSignalSpy reviewer(s->root, SIGNAL(openReviewer(QString)));
        QSignalSpy track(s->root, SIGNAL(openTrack(double)));
        s->h.click(child(kaito, "avatarButton"));
        s->h.click(child(all.at(1), "nameButton"));
        s->h.click(child(kaito, "newestReview"));
        // 水城 ハル's newest review is of an Apple Music song.
        QCOMPARE(textOf(all.at(2), "lastTrackTitle"), QStringLiteral("Apple Music"));
        s->h.click(child(all.at(2), "newestReview"));
        QCOMPARE(reviewer.size(), 3);
        QCOMPARE(reviewer.at(0).first().toString(), QStringLiteral("kaito_beats"));
        QCOMPARE(reviewer.at(1).first().toString(), QStringLiteral("sora_no"));
        QCOMPARE(reviewer.at(2).first().toString(), QStringLiteral("mizuki_haru"));
        QCOMPARE(track.size(), 1);
        QCOMPARE(track.first().first().toDouble(), 1.0);
    }

    void rankingWithoutReviewersSaysSo()
    {
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/reviews"), slowly(QJsonArray{}));
        auto s = ranking();
        QVERIFY(shown(s->root, "loading"));
        s->save(QStringLiteral("ranking_loading"));
        WAIT_SHOWN(s->root, "emptyState");
        QVERIFY(!shown(s->root, "error"));
        QCOMPARE(textOf(s->root, "pageTitle"), QStringLiteral("トップレビュアー"));
        QQuickItem *empty = child(s->root, "emptyState");
        QCOMPARE(textOf(empty, "title"), QStringLiteral("まだレビュアーがいません"));
        QCOMPARE(textOf(empty, "message"), QStringLiteral("曲へのレビューが集まるとここに表示されます。"));
        QTest::qWait(200);
        s->save(QStringLiteral("ranking_empty"));
    }

    // A failed first load shows the error, with nothing to press: the page loads again as it next
    // comes on display. A failed reload leaves the cards and shows nothing new.
    void rankingFailures()
    {
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/reviews"), failure());
        auto s = ranking();
        WAIT_SHOWN(s->root, "error");
        QVERIFY(!shown(s->root, "reviewersPage"));
        QCOMPARE(textOf(child(s->root, "errorState"), "title"), QStringLiteral("エラー"));
        QVERIFY(!textOf(child(s->root, "errorState"), "message").isEmpty());
        QCOMPARE(controlsUnder(child(s->root, "error")), QStringList());
        QTest::qWait(200);
        s->save(QStringLiteral("ranking_error"));

        // Shown again, it loads again.
        m_backend.clearRoutes();
        s->root->setVisible(false);
        s->root->setVisible(true);
        WAIT_SHOWN(s->root, "reviewerCard");
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/reviews"), failure());
        s->root->setVisible(false);
        s->root->setVisible(true);
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/reviews")).size(), 3,
                                  kWaitMs);
        QTest::qWait(300);
        QVERIFY(!shown(s->root, "error"));
        QCOMPARE(cards(s->root, "reviewerCard").size(), 8);
    }

    // Signed in: a follow button on every card but the user's own, reading what the user follows;
    // a tap changes it once the backend answered, a failed one says why in pink until the next
    // one works. Signing out drops the follow set, and signing in again starts from nothing.
    void rankingFollowButtons()
    {
        auto s = ranking();
        s->signIn();
        s->root->setVisible(false);
        s->root->setVisible(true);
        QTRY_COMPARE_WITH_TIMEOUT(allNamed(s->root, QStringLiteral("followButton")).size(), 7, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(followLabel(cardOf(s->root, "KAITO")), QStringLiteral("フォロー中"), kWaitMs);
        QVERIFY(!shown(cardOf(s->root, "Kestro デモ"), "followButton"));
        QCOMPARE(followLabel(cardOf(s->root, "水城 ハル")), QStringLiteral("フォロー中"));
        QCOMPARE(followLabel(cardOf(s->root, "ネオン通り")), QStringLiteral("フォロー中"));
        QQuickItem *sora = cardOf(s->root, "空野 そら");
        QCOMPARE(followLabel(sora), QStringLiteral("フォロー"));
        QTest::qWait(200);
        s->save(QStringLiteral("ranking_signed_in"));

        s->h.click(child(sora, "followButton"));
        QCOMPARE(followLabel(sora), QStringLiteral("フォロー"));   // only the backend's answer changes it
        QTRY_COMPARE_WITH_TIMEOUT(followLabel(sora), QStringLiteral("フォロー中"), kWaitMs);

        m_backend.route(QStringLiteral("*"), QStringLiteral("/rest/v1/follows"), failure());
        s->h.click(child(sora, "followButton"));
        WAIT_SHOWN(s->root, "actionError");
        QCOMPARE(colourOf(child(s->root, "actionError")), QColor(0xFF, 0x6E, 0x9A));
        QCOMPARE(followLabel(sora), QStringLiteral("フォロー中"));
        QTest::qWait(200);
        s->save(QStringLiteral("ranking_follow_error"));

        m_backend.clearRoutes();
        s->h.click(child(sora, "followButton"));
        QTRY_COMPARE_WITH_TIMEOUT(followLabel(sora), QStringLiteral("フォロー"), kWaitMs);
        QVERIFY(!shown(s->root, "actionError"));

        test::run(s->environment.authViewModel().signOut());
        QTRY_VERIFY(allNamed(s->root, QStringLiteral("followButton")).isEmpty());
        s->signIn();
        QTRY_COMPARE(allNamed(s->root, QStringLiteral("followButton")).size(), 7);
        QCOMPARE(followLabel(cardOf(s->root, "KAITO")), QStringLiteral("フォロー"));
        test::run(s->environment.authViewModel().signOut());
    }

    // A reviewer's page: place, name, badge, handle and figures over the reviews of own tracks,
    // newest first with their labels; a row opens its track.
    void reviewerPageShowsTheReviewer()
    {
        auto s = reviewerPage(QStringLiteral(" @Kaito_Beats "));
        QVERIFY(s->root);
        QVERIFY(shown(s->root, "loading"));
        WAIT_SHOWN(s->root, "reviewerPage");
        QQuickItem *page = child(s->root, "reviewerPage");
        QCOMPARE(textOf(page, "name"), QStringLiteral("KAITO"));
        QCOMPARE(textOf(page, "handle"), QStringLiteral("@kaito_beats"));
        QCOMPARE(textOf(page, "rank"), QStringLiteral("1"));
        QCOMPARE(colourOf(child(page, "rank")), QColor(0xFF, 0x69, 0x52));
        QCOMPARE(textOf(page, "badgeLabel"), QStringLiteral("殿堂入り"));
        QCOMPARE(textOf(page, "reviewCount"), QStringLiteral("5 件のレビュー"));
        QCOMPARE(textOf(page, "helpful"), QStringLiteral("2.7K"));
        QVERIFY(!shown(page, "followButton"));
        // The profile shows as soon as the reviewer is found; the reviews follow.
        QTRY_COMPARE_WITH_TIMEOUT(textOf(child(page, "reviewHeader"), "trailingLabel"), QStringLiteral("4"), kWaitMs);
        // The list builds the rows at its next layout.
        QTRY_COMPARE(allNamed(page, QStringLiteral("reviewRow")).size(), 4);

        const QList<QQuickItem *> rows = allNamed(page, QStringLiteral("reviewRow"));
        QStringList titles, labels;
        for (QQuickItem *row : rows) {
            titles.append(textOf(row, "trackTitle"));
            labels.append(textOf(row, "createdAtLabel"));
        }
        QCOMPARE(titles, (QStringList{"はじまりの音", "雨の街角", "朝焼けのテーマ", "Paper Planes"}));
        // Stored labels as they are; a row without one tells its age.
        QCOMPARE(labels, (QStringList{"たった今", "昨日", "5日前", "4週間前"}));
        QTest::qWait(300);
        s->save(QStringLiteral("reviewer_page"));

        QSignalSpy track(s->root, SIGNAL(openTrack(double)));
        s->h.click(rows.at(1));
        QCOMPARE(track.size(), 1);
        QCOMPARE(track.first().first().toDouble(), 4.0);
    }

    // Rank 4 is drawn in the primary colour; a reviewer whose reviews are all of Apple Music
    // songs has an empty list, "0" in the header, and a blank name shows "?".
    void reviewerPageWithoutOwnTrackReviews()
    {
        auto groove = reviewerPage(QStringLiteral("groove_kitchen"));
        WAIT_SHOWN(groove->root, "reviewerPage");
        QCOMPARE(textOf(groove->root, "rank"), QStringLiteral("4"));
        QCOMPARE(colourOf(child(groove->root, "rank")), QColor(0xF2, 0xF3, 0xF5));

        auto s = reviewerPage(QStringLiteral("song_only"));
        WAIT_SHOWN(s->root, "reviewerPage");
        QQuickItem *page = child(s->root, "reviewerPage");
        QCOMPARE(textOf(child(page, "reviewHeader"), "trailingLabel"), QStringLiteral("0"));
        QVERIFY(shown(page, "noReviews"));
        QCOMPARE(textOf(child(page, "noReviews"), "title"), QStringLiteral("まだレビューがありません。"));
        QCOMPARE(child(page, "avatar")->property("initial").toString(), QStringLiteral("?"));
        QVERIFY(!shown(page, "genres"));
        QTest::qWait(200);
        s->save(QStringLiteral("reviewer_page_empty"));
    }

    // A load keeps its own share of the handle's text and gives back exactly that: the text the
    // page was given is still shared with the view model afterwards, not left as if it were the
    // only holder (then the view model's copy would be freed under it).
    void reviewerLoadKeepsTheHandleShared()
    {
        AppEnvironment environment;
        ReviewerDetailViewModel viewModel;
        viewModel.setEnvironment(&environment);
        const QString handle = QString::fromLatin1("kaito_beats");
        viewModel.setHandle(handle);
        QVERIFY(!handle.isDetached());
        for (int load = 0; load < 2; ++load) {
            viewModel.startLoad();
            QTRY_VERIFY_WITH_TIMEOUT(!viewModel.isLoading(), kWaitMs);
            QVERIFY(viewModel.hasReviewer());
            QVERIFY2(!handle.isDetached(), "the load gave back one share of the handle too many");
        }
    }

    // Another reviewer or article given to a page on display loads at once; a hidden page reads
    // nothing for it until it is shown.
    void anotherKeyLoadsOnDisplayOnly()
    {
        auto reviewer = reviewerPage(QStringLiteral("kaito_beats"));
        WAIT_SHOWN(reviewer->root, "reviewerPage");
        reviewer->root->setProperty("handle", QStringLiteral("sora_no"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(child(reviewer->root, "reviewerPage"), "name"), QStringLiteral("空野 そら"),
                                  kWaitMs);

        auto article = articlePage(QStringLiteral("album"), 1);
        WAIT_SHOWN(article->root, "articlePage");
        article->root->setProperty("kind", QStringLiteral("playlist"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(child(article->root, "articlePage"), "title"), QStringLiteral("夜のドライブ"),
                                  kWaitMs);

        // A load turns isLoading on as it starts: none starts while the page is hidden.
        auto *reviewerModel = reviewer->root->findChild<ReviewerDetailViewModel *>();
        reviewer->root->setVisible(false);
        reviewer->root->setProperty("handle", QStringLiteral("groove_kitchen"));
        QVERIFY(!reviewerModel->isLoading());
        reviewer->root->setVisible(true);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(child(reviewer->root, "reviewerPage"), "name"),
                                  QStringLiteral("Groove Kitchen"), kWaitMs);
    }

    // No reviewer for the handle is an error with its own message; a load cancelled before any
    // reviewer came leaves the star state without a message.
    void reviewerNotFoundAndCancelled()
    {
        auto s = reviewerPage(QStringLiteral("nobody_here"));
        WAIT_SHOWN(s->root, "error");
        QCOMPARE(textOf(child(s->root, "errorState"), "message"), QStringLiteral("レビュアーが見つかりません"));
        QVERIFY(!shown(s->root, "empty"));
        QCOMPARE(controlsUnder(child(s->root, "error")), QStringList());
        QTest::qWait(200);
        s->save(QStringLiteral("reviewer_error"));

        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/reviews"), slowly(QJsonArray{}));
        auto cancelled = reviewerPage(QStringLiteral("kaito_beats"));
        QVERIFY(shown(cancelled->root, "loading"));
        cancelled->save(QStringLiteral("reviewer_loading"));
        cancelled->root->findChild<ReviewerDetailViewModel *>()->cancelLoad();
        QTRY_VERIFY_WITH_TIMEOUT(shown(cancelled->root, "empty"), kWaitMs);
        QVERIFY(!shown(cancelled->root, "error"));
        QCOMPARE(textOf(child(cancelled->root, "empty"), "title"), QStringLiteral("レビュアーが見つかりません"));
        QVERIFY(!shown(child(cancelled->root, "empty"), "message"));
        QTest::qWait(200);
        cancelled->save(QStringLiteral("reviewer_not_found"));
    }

    // Signed in: the follow state is read after the reviews and the button changes only once the
    // backend answered. A new handle leaves nothing of the previous reviewer, follow state
    // included. A failed follow read leaves the profile on screen without an error state.
    void reviewerPageFollowAndNewHandle()
    {
        auto s = reviewerPage(QStringLiteral("kaito_beats"));
        s->signIn();
        s->root->setVisible(false);
        s->root->setVisible(true);
        QTRY_COMPARE_WITH_TIMEOUT(followLabel(s->root), QStringLiteral("フォロー中"), kWaitMs);
        QVERIFY(shown(s->root, "followButton"));

        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/reviews"), slowly(QJsonArray{}));
        s->root->setProperty("handle", QStringLiteral("sora_no"));
        QVERIFY(shown(s->root, "loading"));
        QVERIFY(!shown(s->root, "reviewerPage"));
        QVERIFY(allNamed(s->root, QStringLiteral("reviewRow")).isEmpty());
        QCOMPARE(followLabel(s->root), QStringLiteral("フォロー"));
        m_backend.clearRoutes();
        s->root->setVisible(false);
        s->root->setVisible(true);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(child(s->root, "reviewerPage"), "name"), QStringLiteral("空野 そら"), kWaitMs);
        auto *viewModel = s->root->findChild<ReviewerDetailViewModel *>();
        QTRY_VERIFY_WITH_TIMEOUT(!viewModel->isLoading(), kWaitMs);
        QCOMPARE(followLabel(s->root), QStringLiteral("フォロー"));

        // Follow, then a failed unfollow in pink, then a successful one clears it.
        s->h.click(child(s->root, "followButton"));
        QTRY_COMPARE_WITH_TIMEOUT(followLabel(s->root), QStringLiteral("フォロー中"), kWaitMs);
        m_backend.route(QStringLiteral("*"), QStringLiteral("/rest/v1/follows"), failure());
        s->h.click(child(s->root, "followButton"));
        WAIT_SHOWN(s->root, "actionError");
        QCOMPARE(followLabel(s->root), QStringLiteral("フォロー中"));
        QTest::qWait(200);
        s->save(QStringLiteral("reviewer_page_follow_error"));

        // The follow read fails on a reload: the profile stays, no error state, the state kept.
        s->root->setVisible(false);
        s->root->setVisible(true);
        QTRY_VERIFY_WITH_TIMEOUT(!viewModel->isLoading(), kWaitMs);
        QVERIFY(shown(s->root, "reviewerPage"));
        QVERIFY(!shown(s->root, "error"));
        QCOMPARE(followLabel(s->root), QStringLiteral("フォロー中"));

        m_backend.clearRoutes();
        s->h.click(child(s->root, "followButton"));
        QTRY_COMPARE_WITH_TIMEOUT(followLabel(s->root), QStringLiteral("フォロー"), kWaitMs);
        QVERIFY(!shown(s->root, "actionError"));

        // Signing out hides the button; signing in again shows "フォロー" until the next load.
        test::run(s->environment.authViewModel().signOut());
        QTRY_VERIFY(!shown(s->root, "followButton"));
        test::run(s->environment.authViewModel().signOut());
    }

    // One follow set for the application: a follow on the ranking shows on a reviewer's page of
    // the same application at once, without the page reading anything, and a follow on the page
    // shows on the ranking the same way.
    void followShowsOnEveryPageAtOnce()
    {
        auto s = ranking();
        s->signIn();
        s->root->setVisible(false);
        s->root->setVisible(true);
        QTRY_COMPARE_WITH_TIMEOUT(allNamed(s->root, QStringLiteral("followButton")).size(), 7, kWaitMs);
        QQuickItem *page = s->h.createFile(QStringLiteral("Kestro/Reviews/ReviewerDetailView.qml"),
                                           {{QStringLiteral("environment"), QVariant::fromValue(&s->environment)},
                                            {QStringLiteral("handle"), QStringLiteral("sora_no")}});
        QVERIFY(page);
        auto *pageModel = page->findChild<ReviewerDetailViewModel *>();
        QTRY_VERIFY_WITH_TIMEOUT(pageModel->hasReviewer() && !pageModel->isLoading(), kWaitMs);
        QQuickItem *sora = cardOf(s->root, "空野 そら");
        QCOMPARE(followLabel(page), QStringLiteral("フォロー"));
        QCOMPARE(followLabel(sora), QStringLiteral("フォロー"));

        // The page stays loaded but out of the way of the ranking's button.
        page->setVisible(false);
        m_backend.clearRequests();
        s->h.click(child(sora, "followButton"));
        QTRY_COMPARE_WITH_TIMEOUT(followLabel(sora), QStringLiteral("フォロー中"), kWaitMs);
        QCOMPARE(followLabel(page), QStringLiteral("フォロー中"));
        for (const auto &request : m_backend.requests())
            QVERIFY2(request.method != QLatin1String("GET") || request.path == QLatin1String("/rest/v1/follows"),
                     qPrintable(request.path));

        // And back from the page.
        pageModel->follow()->toggle(pageModel->property("profileId").toString());
        QTRY_COMPARE_WITH_TIMEOUT(followLabel(page), QStringLiteral("フォロー"), kWaitMs);
        QCOMPARE(followLabel(sora), QStringLiteral("フォロー"));
        test::run(s->environment.authViewModel().signOut());
    }

    // A follow tapped while a load is still reading the follow state wins over that read, on the
    // ranking (for that reviewer) and on the reviewer page.
    void followTappedDuringLoadWins()
    {
        auto s = ranking();
        s->signIn();
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/follows"), lateFollowSet);
        s->root->setVisible(false);
        s->root->setVisible(true);
        QTRY_COMPARE_WITH_TIMEOUT(allNamed(s->root, QStringLiteral("followButton")).size(), 7, kWaitMs);
        QQuickItem *sora = cardOf(s->root, "空野 そら");
        s->h.click(child(sora, "followButton"));
        QTRY_COMPARE_WITH_TIMEOUT(followLabel(sora), QStringLiteral("フォロー中"), kWaitMs);
        auto *viewModel = s->root->findChild<ReviewersViewModel *>();
        QTRY_VERIFY_WITH_TIMEOUT(!viewModel->isLoading(), kWaitMs);
        QCOMPARE(followLabel(sora), QStringLiteral("フォロー中"));
        // The read said nobody else is followed, and nobody else was tapped.
        QCOMPARE(followLabel(cardOf(s->root, "KAITO")), QStringLiteral("フォロー"));

        auto page = reviewerPage(QStringLiteral("groove_kitchen"));
        page->signIn();
        m_backend.clearRequests();
        page->root->setVisible(false);
        page->root->setVisible(true);
        // Tapped once the page reads the follow state (after the reviewer and their reviews). The
        // ranking above is signed in too and may read its follow set meanwhile: the page's read is
        // the one after the page's own review read, under the page's token.
        const auto readingFollowSet = [this] {
            QByteArray pageToken;
            for (const auto &request : m_backend.requests()) {
                if (request.method != QLatin1String("GET"))
                    continue;
                if (pageToken.isEmpty()) {
                    if (request.path == QLatin1String("/rest/v1/reviews") && !request.queryValue(QStringLiteral("author_id")).isNull())
                        pageToken = request.header("authorization");
                } else if (request.path == QLatin1String("/rest/v1/follows")
                           && request.queryValue(QStringLiteral("select")) == QLatin1String("creator_id")
                           && request.header("authorization") == pageToken) {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(readingFollowSet(), kWaitMs);
        QVERIFY(shown(page->root, "followButton"));
        page->h.click(child(page->root, "followButton"));
        QTRY_COMPARE_WITH_TIMEOUT(followLabel(page->root), QStringLiteral("フォロー中"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!page->root->findChild<ReviewerDetailViewModel *>()->isLoading(), kWaitMs);
        QCOMPARE(followLabel(page->root), QStringLiteral("フォロー中"));

        // Both follows undone on the real table.
        m_backend.clearRoutes();
        s->h.click(child(sora, "followButton"));
        QTRY_COMPARE_WITH_TIMEOUT(followLabel(sora), QStringLiteral("フォロー"), kWaitMs);
        page->h.click(child(page->root, "followButton"));
        QTRY_COMPARE_WITH_TIMEOUT(followLabel(page->root), QStringLiteral("フォロー"), kWaitMs);
        test::run(s->environment.authViewModel().signOut());
    }

    // The newest public articles of both kinds as cards, newest first; a card opens its article.
    void articlesGrid()
    {
        auto s = articles();
        QVERIFY(s->root);
        QVERIFY(shown(s->root, "loading"));
        WAIT_SHOWN(s->root, "articleGrid");
        QCOMPARE(textOf(s->root, "pageTitle"), QStringLiteral("記事"));
        QCOMPARE(textOf(s->root, "pageSubtitle"),
                 QStringLiteral("アルバム・プレイリストへの記事をまとめて読めます。書くときは各アルバム／プレイリストページから投稿してください。"));

        // The grid builds the cards at its next layout.
        QTRY_COMPARE(cards(s->root, "articleCard").size(), 9);
        QList<QQuickItem *> all = cards(s->root, "articleCard");
        QStringList titles;
        for (QQuickItem *card : all)
            titles.append(textOf(card, "kindLabel") + ' ' + textOf(card, "title"));
        QCOMPARE(titles, (QStringList{"アルバム記事 雨音アーカイブ", "プレイリスト記事 夜のドライブ",
                                      "アルバム記事 Neon Nights EP", "プレイリスト記事 雨の日のローファイ",
                                      "アルバム記事 朝の弦楽", "プレイリスト記事 シティポップ名曲集",
                                      "プレイリスト記事 Morning Strings", "アルバム記事 Tokyo Rain Stories",
                                      "アルバム記事 Paper Planes"}));
        QQuickItem *first = all.first();
        QCOMPARE(textOf(first, "authorName"), QStringLiteral("KAITO"));
        QCOMPARE(textOf(first, "age"), QStringLiteral("・ 1時間前"));
        QCOMPARE(child(first, "authorAvatar")->property("initial").toString(), QStringLiteral("K"));
        // An album without cover art shows the neutral gradient.
        QCOMPARE(child(all.at(7), "artwork")->property("art").toString(),
                 QStringLiteral("linear-gradient(135deg,#8A8F9B,#4A8FFF)"));
        // Line breaks in the text fold into spaces.
        QVERIFY(!textOf(all.at(7), "excerpt").contains(QLatin1Char('\n')));

        // Columns of at least 320 points with 12 between: one below 652, two from 652, three
        // from 984 (the grid is the page's width less 68).
        QQuickItem *grid = child(s->root, "articleGrid");
        const QList<QPair<int, int>> widths{{651, 1}, {652, 2}, {983, 2}, {984, 3}};
        for (const auto &[gridWidth, columns] : widths) {
            s->root->setWidth(gridWidth + 68);
            QCOMPARE(grid->width(), double(gridWidth));
            QCOMPARE(grid->property("columns").toInt(), columns);
            if (gridWidth == 651 || gridWidth == 652) {
                QTest::qWait(300);
                s->save(columns == 1 ? QStringLiteral("articles_one_column") : QStringLiteral("articles_two_columns"));
            }
        }
        s->root->setWidth(1100);
        // The grid builds cards as they come into view, so the narrow widths may have let some go.
        QTRY_COMPARE(grid->property("columns").toInt(), 3);
        QTRY_COMPARE(cards(s->root, "articleCard").size(), 9);
        all = cards(s->root, "articleCard");
        const auto top = [grid](QQuickItem *card) { return card->mapToItem(grid, QPointF(0, 0)).y(); };
        QTRY_COMPARE(top(all.at(3)), top(all.at(0)) + qMax(all.at(0)->height(), qMax(all.at(1)->height(),
                                                                                    all.at(2)->height())) + 12);
        // The columns share the width with 12 between them.
        QTRY_COMPARE(all.at(1)->mapToItem(grid, QPointF(0, 0)).x(), all.at(0)->width() + 12);
        QTRY_COMPARE(all.at(2)->mapToItem(grid, QPointF(all.at(2)->width(), 0)).x(), grid->width());
        QTest::qWait(300);
        s->save(QStringLiteral("articles_grid"));

        QSignalSpy opened(s->root, SIGNAL(openArticle(QString, double)));
        s->h.click(all.at(1));
        s->h.click(all.at(2));
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.at(0).at(0).toString(), QStringLiteral("playlist"));
        QCOMPARE(opened.at(0).at(1).toDouble(), 1.0);
        QCOMPARE(opened.at(1).at(0).toString(), QStringLiteral("album"));
        QCOMPARE(opened.at(1).at(1).toDouble(), 2.0);
    }

    // In one short column only the cards in view (and the list's cache) are built; the end of
    // the grid builds the last and lets the first go.
    void articleCardsAreBuiltAsTheyComeIntoView()
    {
        auto s = articles();
        WAIT_SHOWN(s->root, "articleGrid");
        QTRY_COMPARE_WITH_TIMEOUT(cards(s->root, "articleCard").size(), 9, kWaitMs);
        s->root->setWidth(651 + 68);
        s->root->setHeight(260);
        QQuickItem *grid = child(s->root, "articleGrid");
        QTRY_COMPARE(grid->property("columns").toInt(), 1);
        QTRY_VERIFY(cards(s->root, "articleCard").size() < 9);
        QVERIFY(!cards(s->root, "articleCard").isEmpty());
        QCOMPARE(textOf(cards(s->root, "articleCard").first(), "title"), QStringLiteral("雨音アーカイブ"));

        QMetaObject::invokeMethod(grid, "positionViewAtEnd");
        const auto built = [&s](const QString &title) {
            const QList<QQuickItem *> all = cards(s->root, "articleCard");
            return std::any_of(all.cbegin(), all.cend(), [&title](QQuickItem *card) { return textOf(card, "title") == title; });
        };
        QTRY_VERIFY(built(QStringLiteral("Paper Planes")));
        QTRY_VERIFY(!built(QStringLiteral("雨音アーカイブ")));
        QVERIFY(cards(s->root, "articleCard").size() < 9);
    }

    void reloadKeepsTheScrollPosition_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("handle");
        QTest::addColumn<QString>("list");
        // The row whose age moves on while the page is away: its table and id.
        QTest::addColumn<QString>("table");
        QTest::addColumn<qint64>("rowId");
        QTest::newRow("articles grid") << QStringLiteral("ArticlesView.qml") << QString()
                                       << QStringLiteral("articleGrid") << QStringLiteral("album_reviews") << qint64(6);
        QTest::newRow("reviewer page") << QStringLiteral("ReviewerDetailView.qml") << QStringLiteral("kaito_beats")
                                       << QStringLiteral("reviewerPage") << QStringLiteral("reviews") << qint64(11);
    }

    // Back on a page scrolled down: its reload brings the same rows with an age moved on, and the
    // list stays where it was.
    void reloadKeepsTheScrollPosition()
    {
        QFETCH(QString, file);
        QFETCH(QString, handle);
        QFETCH(QString, list);
        QFETCH(QString, table);
        QFETCH(qint64, rowId);
        QVariantMap properties;
        if (!handle.isEmpty())
            properties.insert(QStringLiteral("handle"), handle);
        Screen s(file, properties, QSize(1100, 420));
        WAIT_SHOWN(s.root, qPrintable(list));
        QQuickItem *view = child(s.root, list);
        auto *rows = view->property("model").value<RowListModel *>();
        QVERIFY(rows);
        QTRY_VERIFY_WITH_TIMEOUT(rows->count() >= 4, kWaitMs);
        QQuickTest::qWaitForPolish(&s.h.window);
        const qreal top = view->property("contentY").toReal();
        QMetaObject::invokeMethod(view, "positionViewAtEnd");
        QTRY_VERIFY(view->property("contentY").toReal() > top);
        QQuickTest::qWaitForPolish(&s.h.window);
        const qreal scrolled = view->property("contentY").toReal();

        QString createdAt;
        for (const QJsonValue &row : m_backend.tables().rows(table)) {
            if (row[QStringLiteral("id")].toInteger() == rowId)
                createdAt = row[QStringLiteral("created_at")].toString();
        }
        QVERIFY(!createdAt.isEmpty());
        // Older still, so that it stays the last row.
        QCOMPARE(m_backend.tables().update(table, QStringLiteral("id"), rowId,
                                           QJsonObject{{"created_at", "2001-01-01T00:00:00Z"}}),
                 1);
        const auto restore = qScopeGuard([&] {
            m_backend.tables().update(table, QStringLiteral("id"), rowId, QJsonObject{{"created_at", createdAt}});
        });
        const QList<RowListModel::Row> before = rows->rows();
        s.root->setVisible(false);
        s.root->setVisible(true);
        QTRY_VERIFY_WITH_TIMEOUT(rows->rows() != before, kWaitMs);
        QCOMPARE(rows->count(), int(before.size()));
        QQuickTest::qWaitForPolish(&s.h.window);
        QCOMPARE(view->property("contentY").toReal(), scrolled);
    }

    // What a card makes of missing parts: the kind's name for a title, "匿名" and "?" for the
    // author, the neutral art, five stars at most, and an excerpt cut at 100 characters.
    void articleCardFallbacks()
    {
        const QString body = QString(101, QChar(0x3042));
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/album_reviews"),
                        Reply::json(QJsonArray{QJsonObject{{"id", 70}, {"album_id", 3}, {"rating", 7},
                                                           {"body_text", body}, {"created_at", "2020-01-01T00:00:00Z"},
                                                           {"author", QJsonValue()}, {"album", QJsonValue()}}}));
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlist_reviews"),
                        Reply::json(QJsonArray{QJsonObject{{"id", 70}, {"playlist_id", "pl-x"}, {"rating", -1},
                                                           {"body_text", "a\tb\n\nc\u3000d"},
                                                           {"created_at", "2019-01-01T00:00:00Z"},
                                                           {"author", QJsonObject{{"display_name", "zoe"}}},
                                                           {"playlist", QJsonObject{{"title", ""}}}}}));
        auto s = articles();
        WAIT_SHOWN(s->root, "articleGrid");
        // The same id in both tables makes two cards, built at the grid's next layout.
        QTRY_COMPARE(cards(s->root, "articleCard").size(), 2);
        const QList<QQuickItem *> all = cards(s->root, "articleCard");
        QCOMPARE(textOf(all.at(0), "title"), QStringLiteral("アルバム"));
        QCOMPARE(textOf(all.at(0), "authorName"), QStringLiteral("匿名"));
        QCOMPARE(child(all.at(0), "authorAvatar")->property("initial").toString(), QStringLiteral("?"));
        QCOMPARE(child(all.at(0), "artwork")->property("art").toString(),
                 QStringLiteral("linear-gradient(135deg,#8A8F9B,#4A8FFF)"));
        QCOMPARE(child(all.at(0), "stars")->property("filled").toInt(), 5);
        QCOMPARE(textOf(all.at(0), "excerpt"), QString(100, QChar(0x3042)) + QChar(0x2026));
        QCOMPARE(textOf(all.at(1), "title"), QStringLiteral("プレイリスト"));
        QCOMPARE(child(all.at(1), "authorAvatar")->property("initial").toString(), QStringLiteral("z"));
        QCOMPARE(child(all.at(1), "stars")->property("filled").toInt(), 0);
        QCOMPARE(textOf(all.at(1), "excerpt"), QStringLiteral("a b c d"));
        QTest::qWait(200);
        s->save(QStringLiteral("articles_fallbacks"));
    }

    void articlesEmptyAndFailed()
    {
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/album_reviews"), slowly(QJsonArray{}));
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlist_reviews"), Reply::json(QJsonArray{}));
        auto s = articles();
        QVERIFY(shown(s->root, "loading"));
        s->save(QStringLiteral("articles_loading"));
        WAIT_SHOWN(s->root, "emptyState");
        QCOMPARE(textOf(s->root, "pageTitle"), QStringLiteral("記事"));
        QCOMPARE(textOf(child(s->root, "emptyState"), "title"), QStringLiteral("まだ記事がありません。"));
        QCOMPARE(textOf(child(s->root, "emptyState"), "message"),
                 QStringLiteral("アルバムまたはプレイリストのページから最初の記事を書いてみましょう。"));
        QTest::qWait(200);
        s->save(QStringLiteral("articles_empty"));

        m_backend.clearRoutes();
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlist_reviews"), failure());
        auto failed = articles();
        WAIT_SHOWN(failed->root, "error");
        QVERIFY(!shown(failed->root, "articlesPage"));
        QCOMPARE(textOf(child(failed->root, "errorState"), "title"), QStringLiteral("エラー"));
        // Nothing to press: the next showing loads again.
        QCOMPARE(controlsUnder(child(failed->root, "error")), QStringList());
        QTest::qWait(200);
        failed->save(QStringLiteral("articles_error"));

        // Showing it again loads again, and a failed reload after that keeps the cards.
        m_backend.clearRoutes();
        failed->root->setVisible(false);
        failed->root->setVisible(true);
        WAIT_SHOWN(failed->root, "articleGrid");
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/album_reviews"), failure());
        failed->root->setVisible(false);
        failed->root->setVisible(true);
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_backend.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/album_reviews")).isEmpty()
                && !shown(failed->root, "loading"),
            kWaitMs);
        QTest::qWait(300);
        QVERIFY(shown(failed->root, "articleGrid"));
        QVERIFY(!shown(failed->root, "error"));
    }

    // An album article in full; the art and the link open the album.
    void albumArticlePage()
    {
        auto s = articlePage(QStringLiteral("album"), 1);
        QVERIFY(s->root);
        QVERIFY(shown(s->root, "loading"));
        WAIT_SHOWN(s->root, "articlePage");
        QQuickItem *page = child(s->root, "articlePage");
        QCOMPARE(textOf(page, "kindLabel"), QStringLiteral("アルバム記事"));
        QCOMPARE(textOf(page, "title"), QStringLiteral("雨音アーカイブ"));
        QCOMPARE(textOf(page, "authorName"), QStringLiteral("KAITO"));
        QCOMPARE(textOf(page, "age"), QStringLiteral("1時間前"));
        QCOMPARE(child(page, "stars")->property("filled").toInt(), 5);
        QVERIFY(textOf(page, "body").startsWith(QStringLiteral("アルバム全体がひとつの雨の日の流れ")));
        QCOMPARE(textOf(page, "linkLabel"), QStringLiteral("アルバムページを見る →"));
        // In a wide window the column with its 34 either side stops at 720 points, at the leading
        // edge.
        s->root->setWidth(1600);
        QCOMPARE(child(page, "articleColumn")->width(), 720.0 - 68);
        QCOMPARE(child(page, "articleColumn")->x(), 34.0);
        QTest::qWait(300);
        s->save(QStringLiteral("article_album"));

        QSignalSpy album(s->root, SIGNAL(openAlbum(double)));
        s->h.click(child(page, "artButton"));
        s->h.click(child(page, "subjectLink"));
        QCOMPARE(album.size(), 2);
        QCOMPARE(album.at(0).first().toDouble(), 1.0);
        QCOMPARE(album.at(1).first().toDouble(), 1.0);
    }

    // A playlist article opens its playlist; one with an empty text, title and author name shows
    // their stand-ins, and a rating below zero no star.
    void playlistArticlePage()
    {
        auto s = articlePage(QStringLiteral("playlist"), 1);
        WAIT_SHOWN(s->root, "articlePage");
        QCOMPARE(textOf(child(s->root, "articlePage"), "linkLabel"), QStringLiteral("プレイリストページを見る →"));
        QSignalSpy playlist(s->root, SIGNAL(openPlaylist(QString)));
        s->h.click(child(s->root, "artButton"));
        s->h.click(child(s->root, "subjectLink"));
        QCOMPARE(playlist.size(), 2);
        QCOMPARE(playlist.at(0).first().toString(), QStringLiteral("pl-demo-night-drive"));

        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/playlist_reviews"),
                        Reply::json(QJsonArray{QJsonObject{{"id", 9}, {"playlist_id", "pl-y"}, {"rating", -3},
                                                           {"body_text", ""},
                                                           {"author", QJsonObject{{"display_name", ""}}},
                                                           {"playlist", QJsonObject{{"title", ""}}}}}));
        auto bare = articlePage(QStringLiteral("playlist"), 9);
        WAIT_SHOWN(bare->root, "articlePage");
        QQuickItem *page = child(bare->root, "articlePage");
        QCOMPARE(textOf(page, "body"), QStringLiteral("（本文なし）"));
        QCOMPARE(textOf(page, "title"), QStringLiteral("プレイリスト"));
        QCOMPARE(textOf(page, "authorName"), QStringLiteral("匿名"));
        QCOMPARE(child(page, "authorAvatar")->property("initial").toString(), QStringLiteral("?"));
        QCOMPARE(child(page, "stars")->property("filled").toInt(), 0);
        QTest::qWait(200);
        bare->save(QStringLiteral("article_bare"));
    }

    // An id without an article is an error saying so; a load cancelled before any article came
    // leaves the book state.
    void articleNotFoundAndCancelled()
    {
        auto s = articlePage(QStringLiteral("album"), 999);
        WAIT_SHOWN(s->root, "error");
        QCOMPARE(textOf(child(s->root, "errorState"), "message"), QStringLiteral("記事が見つかりません。"));
        QCOMPARE(controlsUnder(child(s->root, "error")), QStringList());
        QTest::qWait(200);
        s->save(QStringLiteral("article_error"));

        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/album_reviews"), slowly(QJsonArray{}));
        auto cancelled = articlePage(QStringLiteral("album"), 1);
        QVERIFY(shown(cancelled->root, "loading"));
        cancelled->save(QStringLiteral("article_loading"));
        cancelled->root->findChild<ArticleDetailViewModel *>()->cancelLoad();
        QTRY_VERIFY_WITH_TIMEOUT(shown(cancelled->root, "empty"), kWaitMs);
        QVERIFY(!shown(cancelled->root, "error"));
        QCOMPARE(textOf(child(cancelled->root, "empty"), "title"), QStringLiteral("記事が見つかりません。"));
        QTest::qWait(200);
        cancelled->save(QStringLiteral("article_not_found"));

        // Shown again, it loads again.
        m_backend.clearRoutes();
        cancelled->root->setVisible(false);
        cancelled->root->setVisible(true);
        WAIT_SHOWN(cancelled->root, "articlePage");
    }

    // Through the shell: the sidebar's "記事" → a card → its article → the album page; the
    // reviewers section → a reviewer → one of their reviews → the track page.
    void navigationWalk()
    {
        AppEnvironment environment;
        test::QmlHarness h(QSize(1440, 900));
        QQuickItem *shell = h.createFile(QStringLiteral("Kestro/Shell/AppShellView.qml"),
                                         {{QStringLiteral("environment"), QVariant::fromValue(&environment)}});
        QVERIFY(shell);
        auto *nav = shell->property("navigation").value<ShellNavigation *>();
        QVERIFY(nav);
        QQuickItem *content = child(shell, "contentColumn");

        h.click(allNamed(shell, QStringLiteral("sectionRow_記事")).value(0));
        QCOMPARE(nav->section(), AppSection::Articles);
        QTRY_VERIFY_WITH_TIMEOUT(cards(content, "articleCard").size() == 9, kWaitMs);
        QTest::qWait(300);
        h.save(kArea, QStringLiteral("shell_articles"));
        h.click(cards(content, "articleCard").first());
        QCOMPARE(nav->pathKeys(), QStringList{QStringLiteral("albumArticle:1")});
        QTRY_VERIFY_WITH_TIMEOUT(shown(content, "articlePage"), kWaitMs);
        h.click(child(child(content, "articlePage"), "subjectLink"));
        QCOMPARE(nav->pathKeys(), (QStringList{QStringLiteral("albumArticle:1"), QStringLiteral("album:1")}));
        QTRY_VERIFY_WITH_TIMEOUT(shown(content, "albumPage"), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(content, "albumTitle"), QStringLiteral("雨音アーカイブ"), kWaitMs);

        h.click(allNamed(shell, QStringLiteral("sectionRow_レビュアー")).value(0));
        QCOMPARE(nav->section(), AppSection::Reviewers);
        QCOMPARE(nav->depth(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!cards(content, "reviewerCard").isEmpty(), kWaitMs);
        h.click(child(cards(content, "reviewerCard").first(), "avatarButton"));
        QCOMPARE(nav->pathKeys(), QStringList{QStringLiteral("reviewer:kaito_beats")});
        QTRY_VERIFY_WITH_TIMEOUT(!allNamed(content, QStringLiteral("reviewRow")).isEmpty(), kWaitMs);
        QTest::qWait(300);
        h.save(kArea, QStringLiteral("shell_reviewer"));
        h.click(allNamed(content, QStringLiteral("reviewRow")).at(1));
        QCOMPARE(nav->pathKeys(), (QStringList{QStringLiteral("reviewer:kaito_beats"), QStringLiteral("track:4")}));
    }
};

KESTRO_APP_TEST_MAIN(TestReviewsViews)

#include "tst_reviewsviews.moc"
