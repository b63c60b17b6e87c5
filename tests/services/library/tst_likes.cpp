// LikesService and the application-wide LikesViewModel against the local backend: the exact
// requests, toggling by what the table holds, the refresh generations, the busy set and the
// optimistic flip with its undo, and whose a toggle's busy mark and answer are across a sign-out.

#include "LibraryFixture.h"

#include "backend/auth/AuthClient.h"
#include "base/Errors.h"
#include "services/library/LikesService.h"
#include "services/library/LikesViewModel.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::test::failureOf;
using kestro::test::QueryPairs;
using kestro::test::run;
using kestro::test::text;

namespace {

using P = QPair<QString, QString>;

} // namespace

class LikesTest : public QObject {
    Q_OBJECT

private:
    test::LibraryFixture f;
    std::unique_ptr<LikesService> m_service;
    std::unique_ptr<LikesViewModel> m_likes;
    QUuid m_me;

    void like(const QUuid &profile, qint64 trackID)
    {
        f.insert(QStringLiteral("likes"), QJsonObject{{"profile_id", text(profile)}, {"track_id", trackID}});
    }

    int likeRows(const QUuid &profile, qint64 trackID) const
    {
        int count = 0;
        for (const QJsonObject &row : f.rows(QStringLiteral("likes"))) {
            if (row.value("profile_id").toString() == text(profile) && row.value("track_id").toInteger() == trackID)
                ++count;
        }
        return count;
    }

    // Answers the liked-ids read of `profile` after `delayMs` (others at once) with `status`.
    void slowRead(const QUuid &profile, int delayMs, int status = 200)
    {
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/likes"),
                         [profile, delayMs, status](const RecordedRequest &request) {
                             const bool slow = request.queryValue(QStringLiteral("profile_id")) == "eq." + text(profile);
                             Reply reply = status == 200
                                 ? Reply::json(QJsonArray{QJsonObject{{"track_id", slow ? 1 : 2}}})
                                 : Reply::error(status, QJsonObject{{"message", "upstream failed"}});
                             reply.delayMs = slow ? delayMs : 0;
                             return reply;
                         });
    }

private slots:
    void init()
    {
        QVERIFY(f.start());
        m_service = std::make_unique<LikesService>(*f.client);
        m_likes = std::make_unique<LikesViewModel>(*m_service);
        m_me = f.signIn();
        f.clearRequests();
    }

    void cleanup()
    {
        m_likes.reset();
        m_service.reset();
        f.stop();
    }

    void likedTrackIDsReadsOneUsersLikes()
    {
        QVERIFY(run(m_service->likedTrackIDs(m_me)).isEmpty());
        const QUuid other = f.addProfile(QStringLiteral("他"), QStringLiteral("other"));
        like(m_me, 3);
        like(m_me, 5);
        like(m_me, 5);
        like(other, 9);
        QCOMPARE(run(m_service->likedTrackIDs(m_me)), (QSet<qint64>{3, 5}));
        const auto reads = f.requests(QStringLiteral("likes"));
        QCOMPARE(reads.size(), 2);
        QCOMPARE(reads.last().query, (QueryPairs{P("select", "track_id"), P("profile_id", "eq." + text(m_me))}));
    }

    void toggleFollowsWhatTheTableHolds()
    {
        // Not liked: one insert of exactly the two keys.
        QCOMPARE(run(m_service->toggleLike(7, m_me)), true);
        auto requests = f.requests(QStringLiteral("likes"));
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).query, (QueryPairs{P("select", "id"), P("profile_id", "eq." + text(m_me)),
                                                   P("track_id", "eq.7"), P("limit", "1")}));
        QCOMPARE(requests.at(1).method, QStringLiteral("POST"));
        QCOMPARE(QJsonDocument::fromJson(requests.at(1).body).object(),
                 (QJsonObject{{"profile_id", text(m_me)}, {"track_id", 7}}));
        QCOMPARE(likeRows(m_me, 7), 1);

        // Two rows of the same like: the delete takes both, the next toggle inserts one.
        like(m_me, 7);
        f.clearRequests();
        QCOMPARE(run(m_service->toggleLike(7, m_me)), false);
        QCOMPARE(likeRows(m_me, 7), 0);
        requests = f.requests(QStringLiteral("likes"));
        QCOMPARE(requests.at(1).method, QStringLiteral("DELETE"));
        QCOMPARE(requests.at(1).query, (QueryPairs{P("profile_id", "eq." + text(m_me)), P("track_id", "eq.7")}));
        QCOMPARE(run(m_service->toggleLike(7, m_me)), true);
        QCOMPARE(likeRows(m_me, 7), 1);
    }

    void toggleWithoutSessionSendsNothing()
    {
        run(f.client->auth().signOut());
        f.clearRequests();
        QVERIFY(failureOf(m_service->toggleLike(7, m_me)) != nullptr);
        QVERIFY(f.requests(QStringLiteral("likes")).isEmpty());

        // The view model undoes its flip and asks for a sign-in, in Japanese.
        QVERIFY(!run(m_likes->toggle(7, m_me)).liked.has_value());
        QVERIFY(m_likes->likedIDs().isEmpty());
        QCOMPARE(m_likes->lastError().value_or(QString()), QStringLiteral("ログインが必要です"));
        QVERIFY(f.requests(QStringLiteral("likes")).isEmpty());
    }

    void refreshLoadsAndSignOutEmpties()
    {
        like(m_me, 4);
        QSignalSpy loaded(m_likes.get(), &LikesViewModel::isLoadedChanged);
        run(m_likes->refresh(m_me));
        QCOMPARE(m_likes->likedIDs(), (QSet<qint64>{4}));
        QVERIFY(m_likes->isLoaded());
        QCOMPARE(m_likes->refreshGeneration(), 1);
        QCOMPARE(m_likes->property("likedIDs").toList(), (QVariantList{qint64(4)}));

        // A failing refresh keeps what was loaded and says why.
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/likes"),
                         Reply::error(503, QJsonObject{{"message", "network unreachable"}}));
        run(m_likes->refresh(m_me));
        QCOMPARE(m_likes->likedIDs(), (QSet<qint64>{4}));
        QVERIFY(m_likes->isLoaded());
        QCOMPARE(m_likes->lastError().value_or(QString()), QStringLiteral("ネットワークに接続できません。接続を確認してください"));

        // Without a user: emptied and not loaded, the user's failure gone with the rest, and no
        // request is made.
        f.clearRequests();
        run(m_likes->refresh(std::nullopt));
        QVERIFY(m_likes->likedIDs().isEmpty());
        QVERIFY(!m_likes->isLoaded());
        QVERIFY(!m_likes->lastError().has_value());
        QCOMPARE(m_likes->refreshGeneration(), 2);
        QVERIFY(f.requests(QStringLiteral("likes")).isEmpty());
        QCOMPARE(loaded.count(), 2);

        // Failing again, it says why again; a later success clears the error.
        run(m_likes->refresh(m_me));
        QVERIFY(m_likes->lastError().has_value());
        f.backend->clearRoutes();
        run(m_likes->refresh(m_me));
        QVERIFY(!m_likes->lastError().has_value());
    }

    // Refresh A, then B: A's answer (or error) arriving late is dropped, whether B ended or not.
    void olderRefreshIsDropped_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("bFirst");
        QTest::newRow("answer after B ended") << 200 << true;
        QTest::newRow("answer before B ended") << 200 << false;
        QTest::newRow("error after B ended") << 500 << true;
    }

    void olderRefreshIsDropped()
    {
        QFETCH(int, status);
        QFETCH(bool, bFirst);
        const QUuid a = f.addProfile(QStringLiteral("A"), QStringLiteral("a"));
        const QUuid b = f.addProfile(QStringLiteral("B"), QStringLiteral("b"));
        // A answers track 1 (or fails) after 400 ms; B answers track 2 at once or after 800 ms.
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/likes"),
                         [a, status, bFirst](const RecordedRequest &request) {
                             const bool isA = request.queryValue(QStringLiteral("profile_id")) == "eq." + text(a);
                             Reply reply = !isA || status == 200
                                 ? Reply::json(QJsonArray{QJsonObject{{"track_id", isA ? 1 : 2}}})
                                 : Reply::error(status, QJsonObject{{"message", "boom"}});
                             reply.delayMs = isA ? 400 : (bFirst ? 0 : 800);
                             return reply;
                         });
        auto refreshA = m_likes->refresh(a);
        auto refreshB = m_likes->refresh(b);
        run(std::move(refreshA));
        QCOMPARE(m_likes->likedIDs(), bFirst ? QSet<qint64>{2} : QSet<qint64>{});
        QCOMPARE(m_likes->isLoaded(), bFirst);
        QVERIFY(!m_likes->lastError().has_value());
        run(std::move(refreshB));
        QCOMPARE(m_likes->likedIDs(), (QSet<qint64>{2}));
        QVERIFY(!m_likes->lastError().has_value());
    }

    void cancelledRefreshChangesNothing()
    {
        slowRead(m_me, 2000);
        CancellationSource source;
        auto refresh = m_likes->refresh(m_me, source.token());
        QTRY_COMPARE(f.requests(QStringLiteral("likes")).size(), 1);
        source.cancel();
        run(std::move(refresh));
        QVERIFY(!m_likes->isLoaded());
        QVERIFY(!m_likes->lastError().has_value());
    }

    void doubleTapSendsOneToggle()
    {
        QSignalSpy busy(m_likes.get(), &LikesViewModel::busyIDsChanged);
        auto first = m_likes->toggle(7, m_me);
        // Flipped at once, before the backend answers.
        QVERIFY(m_likes->isLiked(7));
        QVERIFY(m_likes->isBusy(7));
        QCOMPARE(run(m_likes->toggle(7, m_me)).liked, std::optional<bool>(true));
        QCOMPARE(run(std::move(first)).liked, std::optional<bool>(true));
        QVERIFY(m_likes->isLiked(7));
        QVERIFY(m_likes->busyIDs().isEmpty());
        QCOMPARE(busy.count(), 2);
        // One existence check and one insert.
        QCOMPARE(f.requests(QStringLiteral("likes")).size(), 2);
        QCOMPARE(likeRows(m_me, 7), 1);
    }

    void failedToggleRestoresTheHeart()
    {
        like(m_me, 7);
        run(m_likes->refresh(m_me));
        f.backend->route(QStringLiteral("DELETE"), QStringLiteral("/rest/v1/likes"),
                         Reply::error(403, QJsonObject{{"code", "42501"}, {"message", "new row violates row-level security policy"}}));
        QVERIFY(!run(m_likes->toggle(7, m_me)).liked.has_value());
        QCOMPARE(m_likes->likedIDs(), (QSet<qint64>{7}));
        QVERIFY(m_likes->busyIDs().isEmpty());
        QCOMPARE(m_likes->lastError().value_or(QString()), QStringLiteral("この操作を行う権限がありません"));

        // A successful toggle clears the error; the table's answer decides the state.
        f.backend->clearRoutes();
        QCOMPARE(run(m_likes->toggle(8, m_me)).liked, std::optional<bool>(true));
        QVERIFY(!m_likes->lastError().has_value());
    }

    // Another device unliked meanwhile: the tap still ends in what the table now holds.
    void serviceAnswerWinsOverTheFlip()
    {
        like(m_me, 7);
        run(m_likes->refresh(m_me));
        f.backend->tables().clear(QStringLiteral("likes"));
        QCOMPARE(run(m_likes->toggle(7, m_me)).liked, std::optional<bool>(true));
        QVERIFY(m_likes->isLiked(7));
        QCOMPARE(likeRows(m_me, 7), 1);
    }

    // A refresh whose read began before a toggle wrote may answer after the toggle did: the heart
    // keeps what the toggle answered, a like as well as an unlike, and a refresh begun later reads
    // the table as it is.
    void aRefreshReadBeforeAToggleKeepsItsAnswer_data()
    {
        QTest::addColumn<bool>("likedBefore");
        QTest::newRow("a like") << false;
        QTest::newRow("an unlike") << true;
    }

    void aRefreshReadBeforeAToggleKeepsItsAnswer()
    {
        QFETCH(bool, likedBefore);
        if (likedBefore)
            like(m_me, 7);
        like(m_me, 3);
        run(m_likes->refresh(m_me));
        QCOMPARE(m_likes->isLiked(7), likedBefore);

        f.backend->holdReplies([](const RecordedRequest &request) { return request.method == QLatin1String("GET"); });
        auto refreshing = m_likes->refresh(m_me);
        QTRY_COMPARE(f.backend->heldReplyCount(), 1);
        f.backend->holdReplies({});
        QCOMPARE(run(m_likes->toggle(7, m_me)).liked, std::optional<bool>(!likedBefore));

        QCOMPARE(f.backend->releaseHeldReplies(), 1);
        run(std::move(refreshing));
        QCOMPARE(m_likes->isLiked(7), !likedBefore);
        QVERIFY(m_likes->isLiked(3) && m_likes->isLoaded());

        // Another device changes the like; the next refresh shows the table, not the old answer.
        if (likedBefore)
            like(m_me, 7);
        else
            f.backend->tables().clear(QStringLiteral("likes"));
        run(m_likes->refresh(m_me));
        QCOMPARE(m_likes->isLiked(7), likedBefore);
    }

    void toggleWithoutUserAsksForSignIn()
    {
        auto inFlight = m_likes->toggle(7, m_me);
        QVERIFY(!run(m_likes->toggle(7, std::nullopt)).liked.has_value());
        QCOMPARE(m_likes->lastError().value_or(QString()), QStringLiteral("ログインが必要です"));
        QVERIFY(m_likes->isLiked(7));
        run(std::move(inFlight));
        QVERIFY(!run(m_likes->toggle(9, std::nullopt)).liked.has_value());
        QVERIFY(!m_likes->isLiked(9));
        QCOMPARE(m_likes->lastError().value_or(QString()), QStringLiteral("ログインが必要です"));
    }

    // A toggle answered after its user left (signed out, or someone else in) still stands, but
    // says so instead of answering a state or a failure, and leaves the next user no message;
    // the previous user's failure goes with the change too.
    void aToggleAnsweredForAnotherUserSaysSo_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("liked, then someone else") << 200 << false;
        QTest::newRow("failed, then someone else") << 403 << false;
        QTest::newRow("failed, then signed out") << 403 << true;
    }

    void aToggleAnsweredForAnotherUserSaysSo()
    {
        QFETCH(int, status);
        QFETCH(bool, signedOut);
        const QUuid next = f.addProfile(QStringLiteral("次"), QStringLiteral("next"));
        // An earlier failure of this user's.
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/likes"),
                         Reply::error(503, QJsonObject{{"message", "network unreachable"}}));
        run(m_likes->refresh(m_me));
        QVERIFY(m_likes->lastError().has_value());
        f.backend->clearRoutes();
        if (status != 200)
            f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/likes"),
                             Reply::error(status, QJsonObject{{"message", "permission denied"}}));
        // The like is written as it arrives; only its answer waits.
        f.backend->holdReplies([](const RecordedRequest &request) { return request.method == QLatin1String("POST"); });
        auto toggling = m_likes->toggle(7, m_me);
        QTRY_COMPARE(f.backend->heldReplyCount(), 1);
        // Someone else signed in (or nobody): the app refreshes the likes for them.
        run(m_likes->refresh(signedOut ? std::nullopt : std::optional<QUuid>(next)));
        QVERIFY(!m_likes->lastError().has_value());
        // Busy still for its account while nobody is signed in; never for someone else.
        QCOMPARE(m_likes->isBusy(7), signedOut);
        f.backend->holdReplies({});
        QCOMPARE(f.backend->releaseHeldReplies(), 1);

        const LikeToggle answer = run(std::move(toggling));
        QVERIFY(answer.userChanged);
        QVERIFY(!answer.liked.has_value());
        QVERIFY(!answer.failure.has_value());
        QVERIFY(!m_likes->lastError().has_value());
        QVERIFY(!m_likes->isLiked(7));
        QVERIFY(m_likes->busyIDs().isEmpty());
        QCOMPARE(likeRows(m_me, 7), status == 200 ? 1 : 0);

        const LikeToggle refused = run(m_likes->toggle(9, std::nullopt));
        QCOMPARE(refused.failure, std::optional<QString>(QStringLiteral("ログインが必要です")));
        QVERIFY(!refused.userChanged);
    }

    // The same account signs out and back while its toggle is on its way: the heart stays busy for
    // it, so a second tap sends nothing beside the first, and the first one's answer (or failure)
    // is shown to it.
    void aToggleStaysWithItsAccountAcrossASignOut_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("liked") << 200;
        QTest::newRow("failed") << 403;
    }

    void aToggleStaysWithItsAccountAcrossASignOut()
    {
        QFETCH(int, status);
        if (status != 200)
            f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/likes"),
                             Reply::error(status, QJsonObject{{"message", "permission denied"}}));
        f.backend->holdReplies([](const RecordedRequest &request) { return request.method == QLatin1String("POST"); });
        auto toggling = m_likes->toggle(7, m_me);
        QTRY_COMPARE(f.backend->heldReplyCount(), 1);

        run(m_likes->refresh(std::nullopt));
        QVERIFY(m_likes->likedIDs().isEmpty());
        QVERIFY(m_likes->isBusy(7));
        run(m_likes->refresh(m_me));
        QVERIFY(m_likes->isBusy(7));
        f.clearRequests();
        const LikeToggle again = run(m_likes->toggle(7, m_me));
        QCOMPARE(again.liked, std::optional<bool>(m_likes->isLiked(7)));
        QVERIFY(f.requests(QStringLiteral("likes")).isEmpty());

        f.backend->holdReplies({});
        QCOMPARE(f.backend->releaseHeldReplies(), 1);
        const LikeToggle answer = run(std::move(toggling));
        QVERIFY(!answer.userChanged);
        QVERIFY(m_likes->busyIDs().isEmpty());
        if (status == 200) {
            QCOMPARE(answer.liked, std::optional<bool>(true));
            QVERIFY(m_likes->isLiked(7));
            QVERIFY(!m_likes->lastError().has_value());
            QCOMPARE(likeRows(m_me, 7), 1);
        } else {
            QVERIFY(!answer.liked.has_value());
            QVERIFY(answer.failure.has_value());
            QCOMPARE(m_likes->lastError(), answer.failure);
            QVERIFY(!m_likes->isLiked(7));
            QCOMPARE(likeRows(m_me, 7), 0);
        }
    }

    // The view model may go while a toggle runs; the toggle ends without touching it.
    void toggleEndsQuietlyWhenTheViewModelGoes()
    {
        Reply slow = Reply::json(QJsonArray{});
        slow.delayMs = 1500;
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/likes"), slow);
        auto toggle = m_likes->toggle(7, m_me);
        QTRY_COMPARE(f.requests(QStringLiteral("likes")).size(), 1);
        m_likes.reset();
        QVERIFY(!run(std::move(toggle)).liked.has_value());
    }
};

QTEST_GUILESS_MAIN(LikesTest)
#include "tst_likes.moc"
