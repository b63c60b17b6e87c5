// The track page's view model on the composition root over the local backend's sample data: the
// load's order and its failures, follow, like and review actions with their one error line,
// comments stamped with the page's position, plays and seeks that wait for this track, the buzz
// excerpt, the controls that hide while playing, tasks that outlive their page, and what the page
// keeps and drops when the account signed in changes under it.

#include "TrackPageFixture.h"

#include "DanmakuViewModel.h"
#include "FollowAction.h"
#include "ReviewListModel.h"
#include "TrackDetailViewModel.h"
#include "localbackend/LocalBackend.h"
#include "services/accounts/AuthViewModel.h"
#include "services/library/FollowsService.h"
#include "services/library/LikesViewModel.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace kestro;
using namespace std::chrono_literals;
using kestro::localbackend::Reply;
using kestro::test::TrackPage;
using kestro::test::pageRequests;

namespace {

const QString kNetworkMessage = QStringLiteral("ネットワークに接続できません。接続を確認してください");
const QString kSignInRequired = QStringLiteral("ログインが必要です");
const QString kKaito = QStringLiteral("43bf1c1a-cc86-569b-9f32-110c7b2ec90b");
const QString kSora = QStringLiteral("616bd640-08ba-5927-bfe0-253000a61ec5");
constexpr qint64 kHiddenTrack = 900;

QList<qint64> ids(const QList<Track> &tracks)
{
    QList<qint64> list;
    for (const Track &track : tracks)
        list.append(track.id);
    return list;
}

QString shown(const std::optional<QString> &text)
{
    return text.value_or(QStringLiteral("(none)"));
}

bool hasSeek(const test::ScriptedMediaPlayer *media, double seconds)
{
    return media && media->log.contains(QStringLiteral("seek %1").arg(seconds));
}

// Who signs in after the demo, if anyone.
enum class Next { SignedOut, SameAccount, AnotherAccount };

} // namespace

Q_DECLARE_METATYPE(Next)

class TrackPageTest : public QObject {
    Q_OBJECT

private:
    localbackend::LocalBackend m_backend;

    QJsonObject lastWrite(const QString &table) const
    {
        const auto writes = m_backend.requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/") + table);
        if (writes.isEmpty())
            return {};
        const QJsonDocument body = QJsonDocument::fromJson(writes.last().body);
        return body.isArray() ? body.array().first().toObject() : body.object();
    }

    bool follows(const QUuid &follower, const QString &creator)
    {
        const QJsonArray rows = m_backend.tables().rows(QStringLiteral("follows"));
        return std::any_of(rows.begin(), rows.end(), [&](const QJsonValue &row) {
            return QUuid(row[QStringLiteral("follower_id")].toString()) == follower
                && row[QStringLiteral("creator_id")].toString() == creator;
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(test::serveSampleToTheApp(m_backend));
        m_backend.tables().insert(QStringLiteral("tracks"),
                                  QJsonObject{{"id", kHiddenTrack}, {"title", "隠された曲"}, {"genre", "Ambient"},
                                              {"art", "#223344"}, {"duration_seconds", 10}, {"is_public", true},
                                              {"soft_hidden", true}, {"creator_id", kKaito}});
    }

    void cleanup()
    {
        m_backend.clearRoutes();
    }

    // Track, then comments, then reviews and related tracks, then likes, then the follow state.
    void loadsInOrder()
    {
        TrackPage page(4);
        QVERIFY(page.signIn());
        // Until the first load starts there is nothing to show.
        QCOMPARE(page.vm->contentState(), TrackDetailViewModel::ContentState::Nothing);
        m_backend.clearRequests();
        page.load();

        const QStringList labels = pageRequests(m_backend);
        QCOMPARE(labels.size(), 6);
        QCOMPARE(labels.mid(0, 2), (QStringList{"track", "danmaku"}));
        QStringList together = labels.mid(2, 2);
        together.sort();
        QCOMPARE(together, (QStringList{"related", "reviews"}));
        QCOMPARE(labels.mid(4), (QStringList{"likes", "follows"}));

        TrackDetailViewModel &vm = *page.vm;
        QCOMPARE(vm.contentState(), TrackDetailViewModel::ContentState::Page);
        QCOMPARE(vm.title(), QStringLiteral("雨の街角"));
        QCOMPARE(vm.creatorLine(), QStringLiteral("水城 ハル ・ City Pop ・ 917"));
        QCOMPARE(vm.creationOrigin(), QStringLiteral("human"));
        QCOMPARE(vm.ratingText(), QStringLiteral("4.3"));   // the average of its three reviews
        QCOMPARE(vm.ratingStars(), 4);
        QCOMPARE(vm.likeCountText(), QStringLiteral("0"));
        QCOMPARE(vm.danmaku()->comments().size(), 6);
        QCOMPARE(vm.reviewsModel()->reviews().size(), 3);
        QCOMPARE(ids(vm.upNext()), (QList<qint64>{13, 34, 19, 31}));
        QCOMPARE(ids(vm.playQueue()), (QList<qint64>{4, 13, 34, 19, 31}));
        QVERIFY(page.following());
        QVERIFY(vm.showsFollowButton());
        QVERIFY(page.environment.likesViewModel().isLoaded());
        QVERIFY(!vm.isLiked());
        QCOMPARE(vm.likeHelpText(), QStringLiteral("いいね"));
        QCOMPARE(shown(vm.actionError()), QStringLiteral("(none)"));

        // Coming back runs everything again while the page stays.
        QSignalSpy states(&vm, &TrackDetailViewModel::contentStateChanged);
        m_backend.clearRequests();
        page.load();
        QCOMPARE(pageRequests(m_backend).size(), 6);
        QCOMPARE(states.count(), 0);
    }

    // The reviews are still unanswered when the related tracks are asked for.
    void reviewsAndRelatedStartTogether()
    {
        TrackPage page(4);
        Reply held = Reply::json(QJsonArray());
        held.delayMs = 60000;
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/reviews"), held);
        m_backend.clearRequests();
        page.vm->startLoad();
        QCOMPARE(page.vm->contentState(), TrackDetailViewModel::ContentState::Loading);
        QTRY_VERIFY_WITH_TIMEOUT(pageRequests(m_backend).contains(QStringLiteral("related")), 15000);
        QCOMPARE(pageRequests(m_backend).mid(0, 2), (QStringList{"track", "danmaku"}));
        // Results are taken in order: the related tracks wait for the reviews.
        QVERIFY(page.vm->upNext().isEmpty());

        // Leaving the page ends the load there.
        page.vm->cancelLoad();
        QTRY_VERIFY(!page.vm->isLoading());
        QVERIFY(!pageRequests(m_backend).contains(QStringLiteral("likes")));
        QVERIFY(page.vm->upNext().isEmpty());
        QCOMPARE(shown(page.vm->actionError()), QStringLiteral("(none)"));
    }

    void trackWithoutAVisibleRow_data()
    {
        QTest::addColumn<qint64>("trackID");
        QTest::newRow("no such track") << qint64(999);
        QTest::newRow("hidden") << kHiddenTrack;
    }
    void trackWithoutAVisibleRow()
    {
        QFETCH(qint64, trackID);
        TrackPage page(trackID);
        page.load();
        QCOMPARE(page.vm->contentState(), TrackDetailViewModel::ContentState::Error);
        QCOMPARE(page.vm->errorMessage(), QStringLiteral("楽曲が見つかりません"));
        QVERIFY(page.vm->title().isEmpty());
        QVERIFY(!page.vm->showsFollowButton());
    }

    // The page shows the track's failed read as soon as that read ends, while the reads after it
    // (held here) are still running; the failure stays when the page then leaves.
    void failedTrackReadShowsAtOnce_data()
    {
        QTest::addColumn<qint64>("trackID");
        QTest::addColumn<bool>("trackReadFails");
        QTest::addColumn<QString>("heldPath");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such track, comments held")
            << qint64(999) << false << QStringLiteral("/rest/v1/danmaku_comments") << QStringLiteral("楽曲が見つかりません");
        QTest::newRow("hidden, reviews held")
            << kHiddenTrack << false << QStringLiteral("/rest/v1/reviews") << QStringLiteral("楽曲が見つかりません");
        QTest::newRow("read fails, comments held")
            << qint64(4) << true << QStringLiteral("/rest/v1/danmaku_comments") << QStringLiteral("boom");
    }
    void failedTrackReadShowsAtOnce()
    {
        QFETCH(qint64, trackID);
        QFETCH(bool, trackReadFails);
        QFETCH(QString, heldPath);
        QFETCH(QString, message);
        TrackPage page(trackID);
        Reply held = Reply::json(QJsonArray());
        held.delayMs = 60000;
        m_backend.route(QStringLiteral("GET"), heldPath, held);
        if (trackReadFails)
            m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"),
                            Reply::error(500, QJsonObject{{"message", "boom"}}));
        m_backend.clearRequests();
        QSignalSpy states(page.vm.get(), &TrackDetailViewModel::contentStateChanged);
        page.vm->startLoad();
        QCOMPARE(page.vm->contentState(), TrackDetailViewModel::ContentState::Loading);
        QTRY_COMPARE_WITH_TIMEOUT(page.vm->contentState(), TrackDetailViewModel::ContentState::Error, 15000);
        QCOMPARE(page.vm->errorMessage(), message);
        QVERIFY(page.vm->isLoading());
        QCOMPARE(states.count(), 2);   // loading, then the error: nothing in between
        QTRY_VERIFY_WITH_TIMEOUT(m_backend.requests(QStringLiteral("GET"), heldPath).size() == 1, 15000);

        page.vm->cancelLoad();
        QTRY_VERIFY(!page.vm->isLoading());
        QCOMPARE(page.vm->contentState(), TrackDetailViewModel::ContentState::Error);
        QCOMPARE(page.vm->errorMessage(), message);
        QVERIFY(test::settleRequests(page.environment));
    }

    // Coming back on display while a load runs replaces it; the page still ends on its track.
    void overlappingLoadsEndOnThePage()
    {
        TrackPage page(4);
        page.vm->startLoad();
        page.vm->startLoad();
        QTRY_COMPARE_WITH_TIMEOUT(page.vm->contentState(), TrackDetailViewModel::ContentState::Page, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(page.vm->upNext().size(), 4, 15000);
    }

    // After a failed first read, a reload replaces another while its track read is still held:
    // the replaced read's end leaves the loading view up (no flash of the earlier failure) until
    // the newest read gives the track.
    void replacedReadLeavesTheLoadingViewUp()
    {
        TrackPage page(4);
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"),
                        Reply::error(500, QJsonObject{{"message", "boom"}}));
        page.load();
        QCOMPARE(page.vm->contentState(), TrackDetailViewModel::ContentState::Error);

        Reply held = Reply::json(QJsonArray());
        held.delayMs = 60000;
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"), held);
        m_backend.clearRequests();
        page.vm->startLoad();
        QCOMPARE(page.vm->contentState(), TrackDetailViewModel::ContentState::Loading);
        QTRY_VERIFY_WITH_TIMEOUT(pageRequests(m_backend).contains(QStringLiteral("track")), 15000);

        QList<TrackDetailViewModel::ContentState> states;
        QObject watching;
        connect(page.vm.get(), &TrackDetailViewModel::contentStateChanged, &watching,
                [&states, vm = page.vm.get()] { states.append(vm->contentState()); });
        m_backend.clearRoutes();
        page.vm->startLoad();
        QTRY_COMPARE_WITH_TIMEOUT(page.vm->contentState(), TrackDetailViewModel::ContentState::Page, 15000);
        QCOMPARE(states, QList<TrackDetailViewModel::ContentState>{TrackDetailViewModel::ContentState::Page});
        QCOMPARE(page.vm->title(), QStringLiteral("雨の街角"));
        page.vm->cancelLoad();
        QVERIFY(test::settleRequests(page.environment));
    }

    // A failed reload keeps the page; the next good one clears the message.
    void reloadFailureKeepsTheTrack()
    {
        TrackPage page(6);
        page.load();
        QCOMPARE(page.vm->contentState(), TrackDetailViewModel::ContentState::Page);
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"),
                        Reply::error(500, QJsonObject{{"message", "boom"}}));
        page.load();
        QCOMPARE(page.vm->contentState(), TrackDetailViewModel::ContentState::Page);
        QCOMPARE(page.vm->title(), QStringLiteral("静かな湖"));
        QCOMPARE(page.vm->errorMessage(), std::optional<QString>(QStringLiteral("boom")));
        // The related tracks failed too, which the page's error line says.
        QCOMPARE(shown(page.vm->actionError()), QStringLiteral("boom"));
        m_backend.clearRoutes();
        page.load();
        QCOMPARE(page.vm->errorMessage(), std::nullopt);
        // Loads never clear the line.
        QCOMPARE(shown(page.vm->actionError()), QStringLiteral("boom"));
    }

    void signedOut()
    {
        TrackPage page(4);
        m_backend.clearRequests();
        page.load();
        QCOMPARE(pageRequests(m_backend), (QStringList{"track", "danmaku", "reviews", "related"}));
        QVERIFY(!page.environment.likesViewModel().isLoaded());
        QVERIFY(!page.following());
        QVERIFY(page.vm->showsFollowButton());
        QCOMPARE(page.vm->likeHelpText(), kSignInRequired);

        m_backend.clearRequests();
        QVERIFY(page.toggleFollow());
        QCOMPARE(shown(page.vm->actionError()), kSignInRequired);
        test::run(page.vm->toggleLikeTask());
        QCOMPARE(shown(page.vm->actionError()), kSignInRequired);
        page.vm->reviewDraft()->setRating(4);
        page.vm->reviewDraft()->setBody(QStringLiteral("いい曲"));
        test::run(page.vm->submitReviewTask());
        QCOMPARE(shown(page.vm->actionError()), kSignInRequired);
        QCOMPARE(page.vm->reviewDraft()->body(), QStringLiteral("いい曲"));
        // The comment box asks for a sign-in on its own line.
        page.vm->danmaku()->setDraft(QStringLiteral("こんにちは"));
        page.vm->postComment();
        QCOMPARE(page.vm->danmaku()->errorMessage(), std::optional<QString>(kSignInRequired));
        QVERIFY(pageRequests(m_backend).isEmpty());
        QVERIFY(!page.following());
    }

    // Signed out, a review, a like or a comment asks for a sign-in; the sign-in that follows, the
    // first or the same account back, ends that line and keeps what was typed.
    void aSignInEndsTheLineThatAskedForIt_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("signedInBefore");
        QTest::newRow("a review, the first sign-in") << QStringLiteral("review") << false;
        QTest::newRow("a like, the first sign-in") << QStringLiteral("like") << false;
        QTest::newRow("a comment, the first sign-in") << QStringLiteral("comment") << false;
        QTest::newRow("a review, the same account back") << QStringLiteral("review") << true;
        QTest::newRow("a comment, the same account back") << QStringLiteral("comment") << true;
    }

    void aSignInEndsTheLineThatAskedForIt()
    {
        QFETCH(QString, action);
        QFETCH(bool, signedInBefore);
        TrackPage page(4);
        if (signedInBefore) {
            QVERIFY(page.signIn());
            test::run(page.environment.authViewModel().signOut());
        }
        page.load();
        TrackDetailViewModel &vm = *page.vm;
        vm.reviewDraft()->setRating(4);
        vm.reviewDraft()->setBody(QStringLiteral("送れなかった感想"));
        vm.danmaku()->setDraft(QStringLiteral("送れなかった弾幕"));
        if (action == QLatin1String("review"))
            test::run(vm.submitReviewTask());
        else if (action == QLatin1String("like"))
            test::run(vm.toggleLikeTask());
        else
            vm.postComment();
        const auto line = [&vm, &action] {
            return action == QLatin1String("comment") ? vm.danmaku()->errorMessage() : vm.actionError();
        };
        QCOMPARE(shown(line()), kSignInRequired);

        QVERIFY(page.signIn());
        QCOMPARE(shown(line()), QStringLiteral("(none)"));
        QCOMPARE(vm.reviewDraft()->body(), QStringLiteral("送れなかった感想"));
        QCOMPARE(vm.danmaku()->draft(), QStringLiteral("送れなかった弾幕"));
        QVERIFY(test::settleRequests(page.environment));
    }

    // On the user's own track there is no follow button and no follow check.
    void ownTrack()
    {
        TrackPage page(1);
        QVERIFY(page.signIn());
        m_backend.clearRequests();
        page.load();
        QVERIFY(!pageRequests(m_backend).contains(QStringLiteral("follows")));
        QVERIFY(!page.vm->showsFollowButton());
        QVERIFY(!page.following());
    }

    // A failed review read ends the load: no related tracks, likes or follow state.
    void failedReviewsEndTheLoad()
    {
        TrackPage page(4);
        QVERIFY(page.signIn());
        Reply dropped;
        dropped.drop = true;
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/reviews"), dropped);
        m_backend.clearRequests();
        page.load();
        QCOMPARE(shown(page.vm->actionError()), kNetworkMessage);
        QVERIFY(page.vm->upNext().isEmpty());
        QVERIFY(!page.following());
        const QStringList labels = pageRequests(m_backend);
        QVERIFY(!labels.contains(QStringLiteral("likes")));
        QVERIFY(!labels.contains(QStringLiteral("follows")));
        QCOMPARE(page.vm->contentState(), TrackDetailViewModel::ContentState::Page);
    }

    void followAndLike()
    {
        TrackPage page(9);
        QVERIFY(page.signIn());
        page.load();
        QVERIFY(page.vm->showsFollowButton());
        QVERIFY(!page.following());

        QVERIFY(page.toggleFollow());
        QVERIFY(page.following());
        QVERIFY(follows(test::kDemoProfile, kSora));
        QVERIFY(page.toggleFollow());
        QVERIFY(!page.following());
        QVERIFY(!follows(test::kDemoProfile, kSora));

        // A failure keeps the state and shows the text; the next success clears it.
        m_backend.route(QStringLiteral("*"), QStringLiteral("/rest/v1/follows"),
                        Reply::error(500, QJsonObject{{"message", "follow store down"}}));
        QVERIFY(page.toggleFollow());
        QVERIFY(!page.following());
        QCOMPARE(shown(page.vm->actionError()), QStringLiteral("follow store down"));

        // The heart flips; the count stays as loaded.
        QVERIFY(!page.vm->isLiked());
        QCOMPARE(page.vm->likeCountText(), QStringLiteral("0"));
        test::run(page.vm->toggleLikeTask());
        QVERIFY(page.vm->isLiked());
        QCOMPARE(page.vm->likeHelpText(), QStringLiteral("いいね解除"));
        QCOMPARE(page.vm->likeCountText(), QStringLiteral("0"));
        QCOMPARE(shown(page.vm->actionError()), QStringLiteral("(none)"));
        test::run(page.vm->toggleLikeTask());
        QVERIFY(!page.vm->isLiked());

        // A failed like shows the likes' own text, and the heart goes back.
        m_backend.route(QStringLiteral("*"), QStringLiteral("/rest/v1/likes"),
                        Reply::error(500, QJsonObject{{"message", "like store down"}}));
        test::run(page.vm->toggleLikeTask());
        QVERIFY(!page.vm->isLiked());
        QCOMPARE(shown(page.vm->actionError()), QStringLiteral("like store down"));
    }

    // A follow is the person's, not the page's: leaving the page while the backend holds the
    // toggle (its lookup, before the write) still stores the follow.
    void followOutlivesThePage()
    {
        TrackPage page(9);
        QVERIFY(page.signIn());
        page.load();
        QVERIFY(!follows(test::kDemoProfile, kSora));
        Reply held = Reply::json(QJsonArray());
        held.delayMs = 500;
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/follows"), held);
        m_backend.clearRequests();
        page.vm->follow()->toggle(page.vm->creatorId());
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/follows")).size(), 1,
                                  15000);
        page.vm.reset();

        QTRY_VERIFY_WITH_TIMEOUT(follows(test::kDemoProfile, kSora), 15000);
        QVERIFY(test::settleRequests(page.environment));
        m_backend.clearRoutes();
        QVERIFY(!test::run(page.environment.followsService().toggleFollow(test::kDemoProfile, QUuid(kSora))));
    }

    void reviews()
    {
        TrackPage page(9);
        QVERIFY(page.signIn());
        page.load();
        TrackDetailViewModel &vm = *page.vm;
        const qsizetype before = vm.reviewsModel()->reviews().size();

        vm.reviewDraft()->setBody(QStringLiteral("良い曲"));
        QVERIFY(!vm.reviewDraft()->canSubmit()); // no stars yet
        vm.reviewDraft()->setRating(4);
        QVERIFY(vm.reviewDraft()->canSubmit());
        vm.reviewDraft()->setBody(QStringLiteral("  \n "));
        QVERIFY(!vm.reviewDraft()->canSubmit());

        const QString family = QStringLiteral("👨‍👩‍👧‍👦");
        vm.reviewDraft()->setBody(family + family + family);
        QCOMPARE(vm.reviewDraft()->counterText(), QStringLiteral("3/280"));

        // 300 characters: the counter stops at the limit and the first 280 are sent.
        const QString body = QStringLiteral("良") + QString(299, QChar(u'音'));
        vm.reviewDraft()->setBody(body);
        QCOMPARE(vm.reviewDraft()->counterText(), QStringLiteral("280/280"));
        test::run(vm.submitReviewTask());
        const QJsonObject saved = lastWrite(QStringLiteral("reviews"));
        QCOMPARE(saved[QStringLiteral("body")].toString(), body.left(280));
        QCOMPARE(saved[QStringLiteral("rating")].toInt(), 4);
        QVERIFY(vm.reviewDraft()->body().isEmpty());
        QCOMPARE(vm.reviewDraft()->rating(), 4);
        QCOMPARE(vm.reviewsModel()->reviews().size(), before + 1);
        QCOMPARE(vm.reviewsModel()->reviews().first().authorName, QStringLiteral("Kestro デモ"));
        QCOMPARE(shown(vm.actionError()), QStringLiteral("(none)"));

        // Saved, then the refresh fails: the editor is empty, the list stays, the line says why.
        m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/reviews"),
                        Reply::error(500, QJsonObject{{"message", "read failed"}}));
        vm.reviewDraft()->setBody(QStringLiteral("二回目"));
        test::run(vm.submitReviewTask());
        QVERIFY(vm.reviewDraft()->body().isEmpty());
        QCOMPARE(vm.reviewsModel()->reviews().size(), before + 1);
        QCOMPARE(shown(vm.actionError()), QStringLiteral("read failed"));

        // A refused save keeps the text and shows the service's own message.
        m_backend.clearRoutes();
        vm.reviewDraft()->setBody(QStringLiteral("   "));
        vm.reviewDraft()->setRating(2);
        test::run(vm.submitReviewTask());
        QCOMPARE(shown(vm.actionError()), QStringLiteral("本文を入力してください"));
        QCOMPARE(vm.reviewDraft()->body(), QStringLiteral("   "));
    }

    // The page's read of the reviews that began before a save wrote may land after the save's own
    // reload: the newer list, with the saved review, stays.
    void aReviewsReadBeforeTheSaveKeepsItListed()
    {
        constexpr qint64 trackID = 10;
        const auto removeReviews = qScopeGuard(
            [this] { m_backend.tables().remove(QStringLiteral("reviews"), QStringLiteral("track_id"), trackID); });
        TrackPage page(trackID);
        QVERIFY(page.signIn());
        TrackDetailViewModel &vm = *page.vm;
        vm.startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(vm.hasLoaded() && !vm.isLoading(), 15000);
        const qsizetype before = vm.reviewsModel()->reviews().size();

        m_backend.holdReplies([](const localbackend::RecordedRequest &request) {
            return request.method == QLatin1String("GET") && request.path == QLatin1String("/rest/v1/reviews");
        });
        vm.startLoad();
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.heldReplyCount(), 1, 15000);
        m_backend.holdReplies({});
        vm.reviewDraft()->setRating(5);
        vm.reviewDraft()->setBody(QStringLiteral("先に届く感想"));
        test::run(vm.submitReviewTask());
        QCOMPARE(vm.reviewsModel()->reviews().size(), before + 1);

        QCOMPARE(m_backend.releaseHeldReplies(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!vm.isLoading(), 15000);
        QVERIFY(test::settleRequests(page.environment));
        const QList<Review> listed = vm.reviewsModel()->reviews();
        QCOMPARE(listed.size(), before + 1);
        QCOMPARE(listed.first().body, QStringLiteral("先に届く感想"));
    }

    // A review is the person's, not the page's: the page goes as the save is sent, and the review
    // is stored all the same.
    void reviewSaveOutlivesThePage()
    {
        constexpr qint64 trackID = 6;
        TrackPage page(trackID);
        QVERIFY(page.signIn());
        page.load();
        const auto mine = [this] {
            const QJsonArray rows = m_backend.tables().rows(QStringLiteral("reviews"));
            for (const QJsonValue &row : rows) {
                if (row[QStringLiteral("track_id")].toInteger() == trackID
                    && QUuid(row[QStringLiteral("author_id")].toString()) == test::kDemoProfile)
                    return row.toObject();
            }
            return QJsonObject();
        };
        QVERIFY(mine().isEmpty());
        page.vm->reviewDraft()->setRating(5);
        page.vm->reviewDraft()->setBody(QStringLiteral("帰り道に聴いた"));
        page.vm->submitReview();
        page.vm.reset();

        QTRY_VERIFY_WITH_TIMEOUT(!mine().isEmpty(), 15000);
        const QJsonObject stored = mine();
        QCOMPARE(stored[QStringLiteral("body")].toString(), QStringLiteral("帰り道に聴いた"));
        QCOMPARE(stored[QStringLiteral("rating")].toInt(), 5);
        QVERIFY(test::settleRequests(page.environment));
        m_backend.tables().remove(QStringLiteral("reviews"), QStringLiteral("id"), stored[QStringLiteral("id")]);
    }

    // A comment's time is this track's position, 0 while the player holds another item.
    void commentsTakeThePagePosition()
    {
        TrackPage page(5);
        QVERIFY(page.signIn());
        page.load();
        DanmakuViewModel &danmaku = *page.vm->danmaku();
        // The stored comment's time, or -1 when the post did not land.
        const auto postAndRead = [&](const QString &text) -> double {
            const qsizetype before = danmaku.comments().size();
            danmaku.setDraft(text);
            page.vm->postComment();
            if (!QTest::qWaitFor([&] { return danmaku.comments().size() == before + 1; }, 15000)
                || !danmaku.draft().isEmpty())
                return -1;
            return lastWrite(QStringLiteral("danmaku_comments"))[QStringLiteral("at_seconds")].toDouble();
        };

        QCOMPARE(postAndRead(QStringLiteral("何もかかっていない")), 0.0);

        const Track other = page.track(3);
        test::run(page.player.play(other, {other}));
        page.media.last()->load(12);
        page.media.last()->tick(5.0);
        QCOMPARE(page.player.currentTime(), 5.0);
        QCOMPARE(page.vm->stage()->position(), 0.0);
        QCOMPARE(postAndRead(QStringLiteral("別の曲がかかっている")), 0.0);

        QVERIFY(test::run(page.vm->playHere()));
        page.media.last()->load(10);
        page.media.last()->tick(3.25);
        QCOMPARE(page.vm->stage()->position(), 3.25);
        QCOMPARE(postAndRead(QStringLiteral("この曲")), 3.25);

        // An emoji replaces the draft; a refused post keeps it.
        danmaku.setDraft(QStringLiteral("下書き"));
        m_backend.route(QStringLiteral("POST"), QStringLiteral("/rest/v1/danmaku_comments"),
                        Reply::error(500, QJsonObject{{"message", "no"}}));
        page.vm->postEmoji(QStringLiteral("🔥"));
        QTRY_VERIFY(!danmaku.isPosting());
        QCOMPARE(danmaku.draft(), QStringLiteral("🔥"));
    }

    // A seek on a track the player does not hold starts it first and reaches only it.
    void seekWaitsForThisTrack()
    {
        TrackPage page(4);
        page.load();
        const Track other = page.track(3);
        test::run(page.player.play(other, {other}));
        QPointer<test::ScriptedMediaPlayer> previous = page.media.last();
        previous->load(12);
        previous->tick(4.0);

        page.vm->seekFromHeatmap(2.0);
        QVERIFY(!hasSeek(previous, 2.0));
        QTRY_VERIFY(page.vm->stage()->isCurrent());
        test::ScriptedMediaPlayer *media = page.media.last();
        QVERIFY(media != previous);
        QTRY_VERIFY(hasSeek(media, 2.0));
        QVERIFY(media->log.indexOf(QStringLiteral("play")) < media->log.indexOf(QStringLiteral("seek 2")));
        QCOMPARE(ids(page.player.queue()), ids(page.vm->playQueue()));
        QCOMPARE(page.player.currentTime(), 2.0);

        // On the current track a seek goes straight to the player.
        media->load(8);
        page.vm->seekFromFullscreen(5.5);
        QTRY_VERIFY(hasSeek(media, 5.5));
        QCOMPARE(page.media.created.size(), 2);
    }

    void playButtonAndUpNext()
    {
        TrackPage page(4);
        page.load();
        QVERIFY(!page.vm->stage()->isCurrent());

        page.vm->pressPlay();
        QTRY_VERIFY(page.vm->stage()->isPlaying());
        QCOMPARE(page.player.currentTrack()->id, qint64(4));
        QCOMPARE(ids(page.player.queue()), (QList<qint64>{4, 13, 34, 19, 31}));

        // The current track only toggles.
        page.vm->pressPlay();
        QVERIFY(!page.vm->stage()->isPlaying());
        QVERIFY(page.vm->stage()->isCurrent());
        QCOMPARE(page.media.created.size(), 1);

        // A row plays its track with the up-next list as the queue; the page stays on its track.
        test::run(page.vm->playUpNextTask(1));
        QCOMPARE(page.player.currentTrack()->id, qint64(34));
        QCOMPARE(ids(page.player.queue()), (QList<qint64>{13, 34, 19, 31}));
        QVERIFY(!page.vm->stage()->isCurrent());
        QCOMPARE(page.vm->title(), QStringLiteral("雨の街角"));
        QCOMPARE(page.vm->stage()->position(), 0.0);
        QCOMPARE(page.vm->stage()->duration(), 8.0);
    }

    void buzz()
    {
        TrackPage page(1);
        page.load();
        TrackDetailViewModel &vm = *page.vm;
        QVERIFY(vm.stage()->hasBuzzWindow());
        const auto [start, end] = *vm.stage()->buzzWindow();
        const qint64 length = std::llround(std::max(end - start, 0.5) * 1000);

        // Not current: the track starts, then the seek, then the end time.
        test::run(vm.listenToBuzzTask());
        QVERIFY(vm.stage()->isCurrent());
        test::ScriptedMediaPlayer *media = page.media.last();
        QVERIFY(hasSeek(media, start));
        QCOMPARE(vm.stage()->buzzEndAt(), std::optional<qint64>(*page.clock.now + length));
        media->load(8);
        QTRY_VERIFY(!page.player.isSeeking());

        page.clock.advance(std::chrono::milliseconds(length - 1));
        media->tick(start + 1);
        QVERIFY(page.player.isPlaying());
        page.clock.advance(1ms);
        media->tick(start + 2);
        QVERIFY(!page.player.isPlaying());
        QCOMPARE(vm.stage()->buzzEndAt(), std::nullopt);

        // Paused on this track: the buzz resumes it at the window's start.
        test::run(vm.listenToBuzzTask());
        QVERIFY(page.player.isPlaying());
        QCOMPARE(page.player.currentTime(), start);
        QVERIFY(vm.stage()->buzzEndAt());

        // The end passes while paused by other means: cleared, and the player is left alone.
        page.player.togglePlayPause();
        page.clock.advance(std::chrono::milliseconds(length));
        page.player.seek(start + 3);
        QCOMPARE(vm.stage()->buzzEndAt(), std::nullopt);
        QVERIFY(!page.player.isPlaying());

        // The end passes while another track plays: cleared, that track keeps playing.
        test::run(vm.listenToBuzzTask());
        QVERIFY(page.player.isPlaying());
        const Track other = page.track(3);
        test::run(page.player.play(other, {other}));
        page.clock.advance(std::chrono::milliseconds(length));
        page.media.last()->load(12);
        page.media.last()->tick(1.0);
        QCOMPARE(vm.stage()->buzzEndAt(), std::nullopt);
        QVERIFY(page.player.isPlaying());

        // The play button ends a running buzz.
        test::run(vm.listenToBuzzTask());
        QVERIFY(vm.stage()->buzzEndAt());
        vm.pressPlay();
        QCOMPARE(vm.stage()->buzzEndAt(), std::nullopt);
    }

    // While the track plays the controls hide 2.5 s after the last event; paused they stay.
    void chromeHidesWhilePlaying()
    {
        TrackPage page(4);
        page.load();
        TrackDetailViewModel &vm = *page.vm;
        const auto settle = [] { QTest::qWait(30); };

        vm.stage()->revealChrome();
        page.clock.advance(10s);
        settle();
        QVERIFY(vm.stage()->chromeVisible()); // not playing: held

        QVERIFY(test::run(vm.playHere()));
        QVERIFY(vm.stage()->isPlaying());
        page.clock.advance(2400ms);
        settle();
        QVERIFY(vm.stage()->chromeVisible());
        vm.stage()->revealChrome(); // the pointer moves: the count starts again
        page.clock.advance(2400ms);
        settle();
        QVERIFY(vm.stage()->chromeVisible());
        page.clock.advance(100ms);
        QTRY_VERIFY(!vm.stage()->chromeVisible());

        // Any event brings them back at once.
        vm.stage()->revealChrome();
        QVERIFY(vm.stage()->chromeVisible());

        // Pausing shows them and keeps them.
        page.clock.advance(3s);
        QTRY_VERIFY(!vm.stage()->chromeVisible());
        page.player.togglePlayPause();
        QVERIFY(vm.stage()->chromeVisible());
        page.clock.advance(10s);
        settle();
        QVERIFY(vm.stage()->chromeVisible());

        // Full screen: entering shows them; leaving is a plain switch.
        vm.enterFullscreen();
        QVERIFY(vm.isPlayerFullscreen());
        vm.exitFullscreen();
        QVERIFY(!vm.isPlayerFullscreen());
    }

    // Plays, posts, likes, follows, reviews and the controls' timer never touch a page that went.
    void tasksOutliveThePage()
    {
        TrackPage page(9);
        QVERIFY(page.signIn());
        page.load();
        for (const char *table : {"follows", "likes", "reviews", "danmaku_comments"}) {
            Reply slow = Reply::json(QJsonArray());
            slow.delayMs = 300;
            m_backend.route(QStringLiteral("*"), QStringLiteral("/rest/v1/") + QLatin1String(table), slow);
        }
        const Track other = page.track(3);
        test::run(page.player.play(other, {other}));
        TrackDetailViewModel &vm = *page.vm;
        vm.follow()->toggle(vm.creatorId());
        vm.toggleLike();
        vm.reviewDraft()->setRating(5);
        vm.reviewDraft()->setBody(QStringLiteral("消える前に"));
        vm.submitReview();
        vm.danmaku()->setDraft(QStringLiteral("消える前に"));
        vm.postComment();
        vm.stage()->showChrome(true);
        vm.listenToBuzz();
        vm.startLoad();
        page.vm.reset();
        page.clock.advance(5s);
        QTRY_VERIFY_WITH_TIMEOUT(page.environment.likesViewModel().busyIDs().isEmpty(), 15000);
        // Every delayed reply has come back to its finished task.
        QVERIFY(test::settleRequests(page.environment));
        QCoreApplication::processEvents();
    }

    // A page left open through a sign-out, as on a shared computer: the same account signing in
    // again finds its review and comment drafts and its message as it left them; another account
    // finds them gone.
    void nextAccountOnTheSamePage_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::newRow("the same account again") << test::kDemoEmail << test::kDemoPassword;
        QTest::newRow("another account") << test::kNextEmail << test::kNextPassword;
    }

    void nextAccountOnTheSamePage()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        TrackPage page(9);
        QVERIFY(page.signIn());
        page.load();
        TrackDetailViewModel &vm = *page.vm;
        vm.reviewDraft()->setRating(4);
        vm.reviewDraft()->setBody(QStringLiteral("投稿していない感想"));
        vm.danmaku()->setDraft(QStringLiteral("送っていない弾幕"));
        m_backend.route(QStringLiteral("*"), QStringLiteral("/rest/v1/follows"),
                        Reply::error(500, QJsonObject{{"message", "follow store down"}}));
        QVERIFY(page.toggleFollow());
        m_backend.clearRoutes();
        QCOMPARE(shown(vm.actionError()), QStringLiteral("follow store down"));

        QVERIFY(test::signOutAndIn(page.environment, email, password));
        const bool same = email == test::kDemoEmail;
        QCOMPARE(vm.reviewDraft()->rating(), same ? 4 : 0);
        QCOMPARE(vm.reviewDraft()->body(), same ? QStringLiteral("投稿していない感想") : QString());
        QCOMPARE(vm.danmaku()->draft(), same ? QStringLiteral("送っていない弾幕") : QString());
        QCOMPARE(shown(vm.actionError()), same ? QStringLiteral("follow store down") : QStringLiteral("(none)"));
        QCOMPARE(vm.likeHelpText(), QStringLiteral("いいね"));
    }

    // The follow button of a page on display shows what the account signed in now follows: the
    // page's load reads the set for it as it signs in, also when the same account comes back.
    void followButtonFollowsTheAccount()
    {
        // Kaito's track: the demo follows Kaito, the next account does not.
        TrackPage page(7);
        QVERIFY(test::signOutAndIn(page.environment, test::kNextEmail, test::kNextPassword));
        page.vm->startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(page.vm->hasLoaded() && !page.vm->isLoading(), 15000);
        QVERIFY(page.vm->showsFollowButton());
        QVERIFY(!page.following());

        for (int round = 0; round < 2; ++round) {
            m_backend.clearRequests();
            QVERIFY(test::signOutAndIn(page.environment, test::kDemoEmail, test::kDemoPassword));
            QTRY_VERIFY_WITH_TIMEOUT(page.following(), 15000);
            // Read by the page's load for this account, and by nothing else beside it.
            QVERIFY(test::settleRequests(page.environment));
            QCOMPARE(pageRequests(m_backend).count(QStringLiteral("follows")), 1);
        }
        QVERIFY(test::signOutAndIn(page.environment, test::kNextEmail, test::kNextPassword));
        QVERIFY(!page.following());
        QVERIFY(test::settleRequests(page.environment));
        QVERIFY(!page.following());
        page.vm->cancelLoad();
    }

    // The demo's review save or like is still on its way back when it signs out and the next
    // account signs in: the write stands, but its answer neither empties the next account's form
    // nor touches the line under it.
    void answerAfterTheSwitch_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("a review save") << QStringLiteral("reviews");
        QTest::newRow("a like") << QStringLiteral("likes");
        QTest::newRow("a comment") << QStringLiteral("danmaku_comments");
    }

    void answerAfterTheSwitch()
    {
        QFETCH(QString, table);
        constexpr qint64 trackID = 10;
        const QString column =
            table == QLatin1String("likes") ? QStringLiteral("profile_id") : QStringLiteral("author_id");
        const auto demoRows = [this, &table, &column] {
            const QJsonArray rows = m_backend.tables().rows(table);
            return std::count_if(rows.begin(), rows.end(), [&column](const QJsonValue &row) {
                return row[QStringLiteral("track_id")].toInteger() == trackID
                    && QUuid(row[column].toString()) == test::kDemoProfile;
            });
        };
        const auto removeRows =
            qScopeGuard([this, &table] { m_backend.tables().remove(table, QStringLiteral("track_id"), trackID); });

        TrackPage page(trackID);
        QVERIFY(page.signIn());
        page.load();
        TrackDetailViewModel &vm = *page.vm;
        const QString path = QStringLiteral("/rest/v1/") + table;
        m_backend.holdReplies([path](const localbackend::RecordedRequest &request) {
            return request.path == path && request.method != QLatin1String("GET");
        });
        if (table == QLatin1String("reviews")) {
            vm.reviewDraft()->setRating(5);
            vm.reviewDraft()->setBody(QStringLiteral("帰り道に聴いた"));
            vm.submitReview();
        } else if (table == QLatin1String("likes")) {
            vm.toggleLike();
        } else {
            vm.setCommentsOpen(true);
            vm.danmaku()->setDraft(QStringLiteral("デモのコメント"));
            vm.postComment();
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.heldReplyCount(), 1, 15000);
        m_backend.holdReplies({});

        QVERIFY(test::signOutAndIn(page.environment, test::kNextEmail, test::kNextPassword));
        // The hearts are the next account's now, as the application's root reads them at a change.
        test::run(page.environment.likesViewModel().refresh(test::kNextProfile));
        // The next account has a message of its own on the line, and a draft in the form.
        vm.reviewDraft()->setRating(2);
        vm.reviewDraft()->setBody(QStringLiteral("   "));
        test::run(vm.submitReviewTask());
        const QString message = shown(vm.actionError());
        QCOMPARE(message, QStringLiteral("本文を入力してください"));
        vm.reviewDraft()->setBody(QStringLiteral("次の人の下書き"));

        QCOMPARE(m_backend.releaseHeldReplies(), 1);
        QVERIFY(test::settleRequests(page.environment));
        QCOMPARE(vm.reviewDraft()->rating(), 2);
        QCOMPARE(vm.reviewDraft()->body(), QStringLiteral("次の人の下書き"));
        QCOMPARE(shown(vm.actionError()), message);
        QCOMPARE(demoRows(), 1);
        // The comment is stored, but the page the next account looks at does not take it up.
        const QList<DanmakuComment> comments = vm.danmaku()->comments();
        QVERIFY(std::none_of(comments.cbegin(), comments.cend(), [](const DanmakuComment &comment) {
            return comment.body == QStringLiteral("デモのコメント");
        }));
    }

    // The demo's review save or comment is still on its way back when the demo signs out and in
    // again. The answer empties the form the text was sent from, so nothing is sent twice, and the
    // row shows once: an answer landing signed out leaves it to the page's next read, one landing
    // after the return joins the list the page read meanwhile without repeating it.
    void answerForTheSameAccountBack_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("landsSignedOut");
        QTest::newRow("a review save, answered signed out") << QStringLiteral("reviews") << true;
        QTest::newRow("a review save, answered after the return") << QStringLiteral("reviews") << false;
        QTest::newRow("a comment, answered signed out") << QStringLiteral("danmaku_comments") << true;
        QTest::newRow("a comment, answered after the return") << QStringLiteral("danmaku_comments") << false;
    }

    void answerForTheSameAccountBack()
    {
        QFETCH(QString, table);
        QFETCH(bool, landsSignedOut);
        constexpr qint64 trackID = 10;
        const bool review = table == QLatin1String("reviews");
        const QString text = review ? QStringLiteral("戻ってきても一度だけ") : QStringLiteral("一度だけの弾幕");
        const QString path = QStringLiteral("/rest/v1/") + table;
        const auto writes = [this, &path] {
            const auto requests = m_backend.requests();
            return std::count_if(requests.cbegin(), requests.cend(),
                                 [&path](const localbackend::RecordedRequest &request) {
                                     return request.path == path && request.method != QLatin1String("GET");
                                 });
        };
        const auto removeRows =
            qScopeGuard([this, &table] { m_backend.tables().remove(table, QStringLiteral("track_id"), trackID); });

        TrackPage page(trackID);
        QVERIFY(page.signIn());
        page.load();
        TrackDetailViewModel &vm = *page.vm;
        const auto listed = [&vm, &text, review] {
            if (review) {
                const QList<Review> reviews = vm.reviewsModel()->reviews();
                return std::count_if(reviews.cbegin(), reviews.cend(),
                                     [&text](const Review &each) { return each.body == text; });
            }
            const QList<DanmakuComment> comments = vm.danmaku()->comments();
            return std::count_if(comments.cbegin(), comments.cend(),
                                 [&text](const DanmakuComment &each) { return each.body == text; });
        };
        m_backend.clearRequests();
        m_backend.holdReplies([path](const localbackend::RecordedRequest &request) {
            return request.path == path && request.method != QLatin1String("GET");
        });
        if (review) {
            vm.reviewDraft()->setRating(5);
            vm.reviewDraft()->setBody(text);
            vm.submitReview();
        } else {
            vm.danmaku()->setDraft(text);
            vm.postComment();
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.heldReplyCount(), 1, 15000);
        m_backend.holdReplies({});

        test::run(page.environment.authViewModel().signOut());
        if (landsSignedOut) {
            QCOMPARE(m_backend.releaseHeldReplies(), 1);
            QVERIFY(test::settleRequests(page.environment));
        }
        QVERIFY(page.signIn());
        // The page comes back on display and reads what the account has now.
        page.load();
        if (!landsSignedOut) {
            QCOMPARE(listed(), 1);
            QCOMPARE(m_backend.releaseHeldReplies(), 1);
            QVERIFY(test::settleRequests(page.environment));
        }

        QCOMPARE(listed(), 1);
        if (review) {
            QCOMPARE(vm.reviewDraft()->body(), QString());
            QCOMPARE(vm.reviewDraft()->rating(), 5);
            QVERIFY(!vm.reviewDraft()->canSubmit());
        } else {
            QCOMPARE(vm.danmaku()->draft(), QString());
        }
        // Sending again has nothing to send.
        if (review)
            test::run(vm.submitReviewTask());
        else
            vm.postComment();
        QVERIFY(test::settleRequests(page.environment));
        QCOMPARE(writes(), 1);
        QCOMPARE(listed(), 1);
    }

    // What the page shows after a change of account is what the account signed in may read: the
    // demo's private track goes for anyone else (at once, also from a page in the history, which
    // then never shows it), with what the page read for it, and the page shows that the track
    // cannot be found; the demo back reads it again. A public track whose read fails for the next
    // account goes too.
    void trackFollowsTheAccount_data()
    {
        QTest::addColumn<qint64>("trackID");
        QTest::addColumn<Next>("next");
        QTest::addColumn<bool>("inTheHistory");
        QTest::addColumn<bool>("readFails");
        QTest::newRow("private, signed out") << qint64(2) << Next::SignedOut << false << false;
        QTest::newRow("private, another account") << qint64(2) << Next::AnotherAccount << false << false;
        QTest::newRow("private, another account, page in the history")
            << qint64(2) << Next::AnotherAccount << true << false;
        QTest::newRow("private, the same account back") << qint64(2) << Next::SameAccount << false << false;
        QTest::newRow("private, the same account back, page in the history")
            << qint64(2) << Next::SameAccount << true << false;
        // A public track is anyone's: a failed reload keeps it, whoever is signed in.
        QTest::newRow("public, read fails signed out") << qint64(4) << Next::SignedOut << false << true;
        QTest::newRow("public, read fails for the same account back")
            << qint64(4) << Next::SameAccount << false << true;
        QTest::newRow("public, read fails for another account") << qint64(4) << Next::AnotherAccount << false << true;
        QTest::newRow("public, read fails for another account, page in the history")
            << qint64(4) << Next::AnotherAccount << true << true;
    }

    void trackFollowsTheAccount()
    {
        QFETCH(qint64, trackID);
        QFETCH(Next, next);
        QFETCH(bool, inTheHistory);
        QFETCH(bool, readFails);
        TrackPage page(trackID);
        QVERIFY(page.signIn());
        TrackDetailViewModel &vm = *page.vm;
        vm.startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(vm.hasLoaded() && !vm.isLoading(), 15000);
        const QString title = vm.title();
        QCOMPARE(title, trackID == 2 ? QStringLiteral("Midnight Loop") : QStringLiteral("雨の街角"));
        const QList<Track> upNext = vm.upNext();
        QVERIFY(!upNext.isEmpty());
        if (inTheHistory)
            vm.cancelLoad();

        if (readFails)
            m_backend.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/tracks"),
                            Reply::error(500, QJsonObject{{"message", "boom"}}));
        QStringList titles;
        QObject watching;
        connect(&vm, &TrackDetailViewModel::trackChanged, &watching, [&titles, &vm] { titles.append(vm.title()); });
        AuthViewModel &auth = page.environment.authViewModel();
        if (next == Next::SignedOut) {
            test::run(auth.signOut());
            QVERIFY(!auth.profileID());
        } else {
            const bool another = next == Next::AnotherAccount;
            QVERIFY(test::signOutAndIn(page.environment, another ? test::kNextEmail : test::kDemoEmail,
                                       another ? test::kNextPassword : test::kDemoPassword));
        }
        // At once, whether the page shows or not (the demo's own page on display may have read it
        // again already).
        if (trackID == 2 && (next != Next::SameAccount || inTheHistory))
            QVERIFY(vm.title().isEmpty());
        if (inTheHistory)
            vm.startLoad();
        QTRY_VERIFY_WITH_TIMEOUT(!vm.isLoading(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(vm.contentState() != TrackDetailViewModel::ContentState::Loading, 15000);

        if (readFails) {
            // The page stays as it was, with the failure in its message.
            QCOMPARE(vm.contentState(), TrackDetailViewModel::ContentState::Page);
            QCOMPARE(vm.title(), title);
            QCOMPARE(ids(vm.upNext()), ids(upNext));
            QVERIFY(!vm.danmaku()->comments().isEmpty());
            QCOMPARE(shown(vm.errorMessage()), QStringLiteral("boom"));
            QVERIFY(!titles.contains(QString()));
            vm.cancelLoad();
            return;
        }
        if (next == Next::SameAccount) {
            QCOMPARE(vm.contentState(), TrackDetailViewModel::ContentState::Page);
            QCOMPARE(vm.title(), title);
            vm.cancelLoad();
            return;
        }
        // A private track is never shown again once the demo has gone.
        QVERIFY2(!titles.contains(title), qPrintable(titles.join(QStringLiteral(" / "))));
        QCOMPARE(vm.contentState(), TrackDetailViewModel::ContentState::Error);
        QCOMPARE(shown(vm.errorMessage()), QStringLiteral("楽曲が見つかりません"));
        QVERIFY(!vm.track());
        QVERIFY(vm.title().isEmpty());
        QVERIFY(vm.art().isEmpty());
        QVERIFY(vm.creatorId().isEmpty());
        QVERIFY(!vm.showsFollowButton());
        // Nothing of it is left to play.
        vm.pressPlay();
        QVERIFY(test::settleRequests(page.environment));
        QVERIFY(!page.player.currentTrack());
        vm.cancelLoad();
    }

    // Another track id starts the page over with new view models.
    void anotherTrackStartsOver()
    {
        TrackPage page(4);
        page.load();
        page.vm->reviewDraft()->setRating(3);
        page.vm->setCommentsOpen(true);
        QPointer<DanmakuViewModel> old = page.vm->danmaku();
        page.vm->setTrackID(6);
        QVERIFY(page.vm->danmaku() != old);
        QCOMPARE(page.vm->contentState(), TrackDetailViewModel::ContentState::Nothing);
        QVERIFY(page.vm->title().isEmpty());
        QVERIFY(page.vm->upNext().isEmpty());
        QCOMPARE(page.vm->reviewDraft()->rating(), 0);
        QVERIFY(!page.vm->commentsOpen());
        page.load();
        QCOMPARE(page.vm->title(), QStringLiteral("静かな湖"));
        QTRY_VERIFY(old.isNull());
    }
};

QTEST_MAIN(TrackPageTest)
#include "tst_trackpage.moc"
