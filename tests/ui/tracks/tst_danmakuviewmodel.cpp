// DanmakuViewModel on the real DanmakuService against the local backend: loading, posting
// (signed out, refused, stored), where a new comment lands, what happens to the draft, and the
// notifications the page relies on.

#include "DanmakuCommentListModel.h"
#include "DanmakuViewModel.h"
#include "base/AccountClaims.h"
#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "services/danmaku/DanmakuFixture.h"
#include "services/danmaku/DanmakuService.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace kestro;
using kestro::localbackend::LocalBackend;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::test::run;

namespace {

using Fixture = kestro::test::DanmakuFixture;
// The fixture's author account; init builds the claims on it, so each test starts signed in as the
// author.
const QUuid kAuthor = Fixture::author;
const QString kPath = Fixture::path;

// Reduces comments to their ids in list order, so a comparison checks both which comments are
// shown and where each sits; an empty list gives an empty list.
QList<qint64> idsOf(const QList<DanmakuComment> &comments)
{
    QList<qint64> ids;
    for (const DanmakuComment &comment : comments)
        ids.append(comment.id);
    return ids;
}

} // namespace

// Each test gets a fresh fixture, service, view model for track 7 and author claims from init, and
// cleanup tears them down, so no test sees another's rows, routes or drafts.
class DanmakuViewModelTest : public QObject {
    Q_OBJECT

private:
    Fixture m_fixture;
    std::unique_ptr<DanmakuService> m_service;
    std::unique_ptr<DanmakuViewModel> m_model;
    // Whose drafts the page holds: the author's, signed in.
    std::unique_ptr<AccountClaims> m_claims;

    // Takes the claim as the claims stand at the moment of the call; the profile changes a test
    // makes afterwards go through m_claims, not through this value.
    AccountClaims::Claim claim() const { return m_claims->claim(); }

    LocalBackend *backend() const { return m_fixture.backend.get(); }

    // Every row belongs to track 7 and gets a sort_order equal to its id, so the stored order
    // follows the ids.
    void insertComment(qint64 id, double atSeconds, const QString &body)
    {
        m_fixture.insertComment({{"id", id}, {"track_id", 7}, {"body", body}, {"at_seconds", atSeconds}, {"sort_order", id}});
    }

    // The id the next stored comment gets.
    qint64 lastStoredId() const
    {
        // Scans every row of danmaku_comments and keeps the largest id, starting from 0, so an
        // empty table gives 0. Tests call it right after a post, when the largest id is the row
        // that post stored.
        qint64 id = 0;
        for (const QJsonValue &row : backend()->tables().rows(QStringLiteral("danmaku_comments")))
            id = std::max(id, row.toObject().value("id").toInteger());
        return id;
    }

private slots:
    // Four comments at 3, 12, 12 and 30 seconds; the two at 12 let the tests check where a new
    // comment lands among equal times. The view model is built here but nothing is loaded yet.
    void init()
    {
        QVERIFY(m_fixture.start());
        insertComment(1, 3.0, QStringLiteral("はじまり"));
        insertComment(2, 12.0, QStringLiteral("ここ好き"));
        insertComment(3, 12.0, QStringLiteral("わかる"));
        insertComment(4, 30.0, QStringLiteral("サビ！"));
        m_service = std::make_unique<DanmakuService>(*m_fixture.client);
        m_model = std::make_unique<DanmakuViewModel>(*m_service, 7);
        m_claims = std::make_unique<AccountClaims>(kAuthor);
    }

    // The view model holds a reference to the service and the service to the fixture's client, so
    // they go in that order and the fixture stops last.
    void cleanup()
    {
        m_model.reset();
        m_claims.reset();
        m_service.reset();
        m_fixture.stop();
    }

    // Construction reads nothing: the list stays empty until load is called.
    void startsEmpty()
    {
        QCOMPARE(m_model->trackID(), qint64(7));
        QVERIFY(m_model->comments().isEmpty());
        QCOMPARE(m_model->draft(), QString());
        QVERIFY(!m_model->errorMessage());
        QVERIFY(!m_model->isPosting());
        QCOMPARE(m_model->commentsModel()->rowCount(), 0);
    }

    // Equal lists are not announced again; a failed load keeps what was shown and says why.
    void loadReplacesTheComments()
    {
        DanmakuCommentListModel *list = m_model->commentsModel();
        QSignalSpy changed(list, &DanmakuCommentListModel::commentsChanged);
        QSignalSpy resets(list, &QAbstractItemModel::modelReset);
        // The first load fills the list. The second returns the same rows, and the spies stay at
        // one change and one reset, so an equal list is not announced again.
        run(m_model->load());
        QCOMPARE(idsOf(m_model->comments()), (QList<qint64>{1, 2, 3, 4}));
        QCOMPARE(list->data(list->index(1), DanmakuCommentListModel::BodyRole).toString(), QStringLiteral("ここ好き"));
        QCOMPARE(list->atSeconds(), (QList<double>{3.0, 12.0, 12.0, 30.0}));
        run(m_model->load());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(resets.size(), 1);

        // A 403 with code 42501 is shown as the permission message, whatever the backend's own
        // text says.
        backend()->route("GET", kPath, Reply::error(403, {{"code", "42501"}, {"message", "permission denied for table danmaku_comments"}}));
        QSignalSpy errors(m_model.get(), &DanmakuViewModel::errorMessageChanged);
        run(m_model->load());
        QCOMPARE(m_model->errorMessage(), std::optional<QString>(QStringLiteral("この操作を行う権限がありません")));
        QCOMPARE(idsOf(m_model->comments()), (QList<qint64>{1, 2, 3, 4}));
        // The same failure again leaves the message unchanged, so errorMessageChanged fires only
        // once.
        run(m_model->load());
        QCOMPARE(errors.size(), 1);

        // With the routes cleared, a successful load clears the error. The rows are the same as
        // before, so the list is still not announced again.
        backend()->clearRoutes();
        run(m_model->load());
        QVERIFY(!m_model->errorMessage());
        QCOMPARE(changed.size(), 1);
    }

    void cancelledLoadChangesNothing()
    {
        // The reply arrives 300 ms late and is a failure, so a load that was not cancelled would
        // set an error.
        backend()->route("GET", kPath, [](const RecordedRequest &) {
            Reply reply = Reply::error(500, {{"message", "late"}});
            reply.delayMs = 300;
            return reply;
        });
        // The page's load: cancelled as the page goes.
        CancellationSource pageLoad;
        // The load runs without being awaited; the test waits until the backend has recorded its
        // request, then cancels. The 500 ms wait outlasts the delayed reply, which must change
        // neither the error nor the list.
        detach(m_model->load(pageLoad.token()));
        QTRY_COMPARE(backend()->requests("GET", kPath).size(), 1);
        pageLoad.cancel();
        QTest::qWait(500);
        QVERIFY(!m_model->errorMessage());
        QVERIFY(m_model->comments().isEmpty());
    }

    // With no author the post stops before any request (a null method matches every method) and
    // without toggling isPosting; only the sign-in message is set and the draft is kept.
    void signedOutPostOnlySaysSo()
    {
        m_model->setDraft(QStringLiteral("ログインしてない"));
        QSignalSpy posting(m_model.get(), &DanmakuViewModel::isPostingChanged);
        run(m_model->post(5, std::nullopt, claim()));
        QCOMPARE(m_model->errorMessage(), std::optional<QString>(QStringLiteral("ログインが必要です")));
        QCOMPARE(m_model->draft(), QStringLiteral("ログインしてない"));
        QVERIFY(m_model->comments().isEmpty());
        QCOMPARE(posting.size(), 0);
        QVERIFY(backend()->requests(QString(), kPath).isEmpty());
    }

    // A whitespace-only draft and one of 101 characters (one over the limit) are refused locally;
    // the third case is refused by the backend with a 403.
    void refusedPostKeepsTheDraft_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("refusedByBackend");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank") << " \n " << false << "コメントを入力してください";
        QTest::newRow("101 characters") << QString(101, QLatin1Char('a')) << false << "コメントは100文字以内です";
        QTest::newRow("backend refuses") << "ok" << true << "この操作を行う権限がありません";
    }

    void refusedPostKeepsTheDraft()
    {
        QFETCH(QString, draft);
        QFETCH(bool, refusedByBackend);
        QFETCH(QString, message);
        if (refusedByBackend)
            backend()->route("POST", kPath, Reply::error(403, {{"code", "42501"}, {"message", "new row violates row-level security policy"}}));
        run(m_model->load());
        m_model->setDraft(draft);
        QSignalSpy posting(m_model.get(), &DanmakuViewModel::isPostingChanged);
        run(m_model->post(5, kAuthor, claim()));
        QCOMPARE(m_model->errorMessage(), std::optional<QString>(message));
        QCOMPARE(m_model->draft(), draft);
        QCOMPARE(idsOf(m_model->comments()), (QList<qint64>{1, 2, 3, 4}));
        // Two notifications, on and then off. Unlike the signed-out case, these refusals still run
        // the posting phase, and each leaves the loaded list unchanged.
        QCOMPARE(posting.size(), 2);
        QVERIFY(!m_model->isPosting());
    }

    void storedCommentJoinsInTimeOrder_data()
    {
        QTest::addColumn<double>("atSeconds");
        QTest::addColumn<int>("index");
        // At 12 the new comment goes after ids 2 and 3, the others stamped 12, so it lands at
        // index 3. At -4 it is stamped 0, ahead of the comment at 3.0.
        QTest::newRow("after others of the same time") << 12.0 << 3;
        QTest::newRow("earlier than all: the front") << 1.5 << 0;
        QTest::newRow("later than all: the end") << 99.0 << 4;
        QTest::newRow("negative stamps at 0: the front") << -4.0 << 0;
    }

    void storedCommentJoinsInTimeOrder()
    {
        QFETCH(double, atSeconds);
        QFETCH(int, index);
        run(m_model->load());
        // A blank post first sets an error, so the later successful post has to clear it.
        m_model->setDraft(QStringLiteral(" "));
        run(m_model->post(atSeconds, kAuthor, claim()));
        QVERIFY(m_model->errorMessage());
        // The surrounding spaces are trimmed: the stored body is the text without them.
        m_model->setDraft(QStringLiteral("  いいね  "));
        DanmakuCommentListModel *list = m_model->commentsModel();
        QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);
        QSignalSpy resets(list, &QAbstractItemModel::modelReset);
        QSignalSpy posting(m_model.get(), &DanmakuViewModel::isPostingChanged);

        run(m_model->post(atSeconds, kAuthor, claim()));
        const qint64 id = lastStoredId();
        QList<qint64> expected{1, 2, 3, 4};
        expected.insert(index, id);
        QCOMPARE(idsOf(m_model->comments()), expected);
        QCOMPARE(m_model->comments().at(index),
                 (DanmakuComment{id, 7, QStringLiteral("いいね"), std::max(atSeconds, 0.0), QStringLiteral("ミカ")}));
        QCOMPARE(m_model->draft(), QString());
        QVERIFY(!m_model->errorMessage());
        QCOMPARE(posting.size(), 2);
        // One row inserted where it belongs; the list is not rebuilt.
        QCOMPARE(inserted.size(), 1);
        // rowsInserted carries (parent, first, last); argument 1 is the first inserted row, which
        // must equal the sorted index.
        QCOMPARE(inserted.first().at(1).toInt(), index);
        QCOMPARE(resets.size(), 0);
    }

    // The profile changes while a post is on the wire. Its answer empties the draft while that is
    // still the author's (signed out, or the author back), so the text is not sent twice, and
    // shows in the list and the message only while the author is signed in; another account's
    // draft, list and message stay as they are.
    void postAnsweredAfterAChangeOfProfile_data()
    {
        QTest::addColumn<bool>("refusedByBackend");
        QTest::addColumn<QString>("then");
        QTest::newRow("stored, signed out") << false << "signed out";
        QTest::newRow("stored, the author back") << false << "author";
        QTest::newRow("stored, another account") << false << "another";
        QTest::newRow("refused, signed out") << true << "signed out";
        QTest::newRow("refused, the author back") << true << "author";
        QTest::newRow("refused, another account") << true << "another";
    }
    // The hook runs as the POST is recorded, so the profile changes while the answer is still
    // pending. changeProfile's result gates the new draft, so only an actual switch to another
    // account types the next draft.
    void postAnsweredAfterAChangeOfProfile()
    {
        QFETCH(bool, refusedByBackend);
        QFETCH(QString, then);
        const QString sent = QStringLiteral("送った弾幕");
        const QString nextDraft = QStringLiteral("つぎの人の下書き");
        const bool another = then == QLatin1String("another");
        const bool authorBack = then == QLatin1String("author");
        if (refusedByBackend)
            backend()->route("POST", kPath, Reply::error(403, {{"code", "42501"}, {"message", "denied"}}));
        run(m_model->load());
        m_model->setDraft(sent);
        // As the page does at each change: another account finds an empty box and types in it.
        const QMetaObject::Connection changing =
            connect(backend(), &LocalBackend::requestRecorded, this, [&](const RecordedRequest &request) {
                if (request.method != QLatin1String("POST"))
                    return;
                m_claims->changeProfile(std::nullopt);
                if (authorBack)
                    m_claims->changeProfile(kAuthor);
                if (another && m_claims->changeProfile(QUuid::createUuid()))
                    m_model->setDraft(nextDraft);
            });
        run(m_model->post(5, kAuthor, claim()));
        disconnect(changing);

        // The draft is another account's text if one took over; otherwise a refusal keeps the sent
        // text and a stored comment empties it.
        QCOMPARE(m_model->draft(), another ? nextDraft : refusedByBackend ? sent : QString());
        // The new comment shows only when it was stored and the author is signed in again.
        QCOMPARE(m_model->comments().size(), !refusedByBackend && authorBack ? 5 : 4);
        QCOMPARE(m_model->errorMessage(),
                 refusedByBackend && authorBack
                     ? std::optional<QString>(QStringLiteral("この操作を行う権限がありません"))
                     : std::nullopt);
        QVERIFY(!m_model->isPosting());
        // One POST in every case: no profile change makes the view model send the text again.
        QCOMPARE(backend()->requests("POST", kPath).size(), 1);
    }

    // A load whose read began before a post answered may not hold the comment: the list keeps
    // it, in its place, and a load begun afterwards brings it once.
    void aLoadReadBeforeThePostKeepsItsComment()
    {
        run(m_model->load());
        // The list's read; the post reads the highest sort order before it writes.
        backend()->holdReplies([](const RecordedRequest &request) {
            return request.method == QLatin1String("GET") && request.path == kPath
                && request.queryValue(QStringLiteral("select")) != QLatin1String("sort_order");
        });
        bool loaded = false;
        // The coroutine takes the model and flag as parameters, not captures: parameters are
        // copied into the coroutine frame, while the lambda object is a temporary that ends with
        // the statement.
        detach([](DanmakuViewModel *model, bool *done) -> QCoro::Task<void> {
            co_await model->load();
            *done = true;
        }(m_model.get(), &loaded));
        // The load's read is held, so the post below starts and ends after that read began.
        QTRY_COMPARE(backend()->heldReplyCount(), 1);
        m_model->setDraft(QStringLiteral("途中の弾幕"));
        run(m_model->post(12, kAuthor, claim()));
        const qint64 id = lastStoredId();
        // A post at 12 seconds lands after the two comments at 12 and before the one at 30.
        QCOMPARE(idsOf(m_model->comments()), (QList<qint64>{1, 2, 3, id, 4}));

        backend()->holdReplies({});
        // The held load now answers with rows read before the post. The list still keeps the new
        // comment in its place instead of dropping it.
        QCOMPARE(backend()->releaseHeldReplies(), 1);
        QTRY_VERIFY(loaded);
        QCOMPARE(idsOf(m_model->comments()), (QList<qint64>{1, 2, 3, id, 4}));
        // A load begun after the post returns the comment itself, and it is listed once, not
        // twice.
        run(m_model->load());
        QCOMPARE(idsOf(m_model->comments()), (QList<qint64>{1, 2, 3, id, 4}));
    }

    // A post under way holds the composer busy for its own account only (signed in, signed out or
    // back again, so its text is not sent twice), never for another account.
    void aPostUnderWayIsItsAccountsOwn_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("signed out") << "signed out";
        QTest::newRow("the author back") << "author";
        QTest::newRow("another account") << "another";
    }
    void aPostUnderWayIsItsAccountsOwn()
    {
        QFETCH(QString, then);
        // Every POST reply is held, so the post stays under way until the release below.
        backend()->holdReplies([](const RecordedRequest &request) { return request.method == QLatin1String("POST"); });
        m_model->setDraft(QStringLiteral("送信中"));
        bool posted = false;
        // The author's claim is taken before the profile changes and passed by value into the
        // coroutine frame.
        detach([](DanmakuViewModel *model, AccountClaims::Claim claim, bool *done) -> QCoro::Task<void> {
            co_await model->post(5, kAuthor, claim);
            *done = true;
        }(m_model.get(), claim(), &posted));
        QTRY_COMPARE(backend()->heldReplyCount(), 1);
        QVERIFY(m_model->isPosting());

        m_claims->changeProfile(std::nullopt);
        if (then == QLatin1String("author"))
            m_claims->changeProfile(kAuthor);
        else if (then == QLatin1String("another"))
            m_claims->changeProfile(QUuid::createUuid());
        // The view model is told of the change explicitly. The composer stays busy for the posting
        // account (still signed in, signed out, or back) but not for a different account.
        m_model->accountChanged();
        QCOMPARE(m_model->isPosting(), then != QLatin1String("another"));

        backend()->holdReplies({});
        QCOMPARE(backend()->releaseHeldReplies(), 1);
        QTRY_VERIFY(posted);
        // Once the held reply is released and the post ends, the flag is off whatever account is
        // now signed in.
        QVERIFY(!m_model->isPosting());
    }

    // Text typed while a post runs is the next comment, not the posted one.
    void draftEditedDuringThePostStays()
    {
        m_model->setDraft(QStringLiteral("一つ目"));
        // The draft changes while the POST is on the wire. The post must store the text it took
        // when it started and leave the new draft in place.
        connect(backend(), &LocalBackend::requestRecorded, this, [this](const RecordedRequest &request) {
            if (request.method == QLatin1String("POST"))
                m_model->setDraft(QStringLiteral("二つ目"));
        });
        run(m_model->post(2, kAuthor, claim()));
        // Nothing was loaded first, so the list holds only the posted comment.
        QCOMPARE(m_model->comments().size(), 1);
        QCOMPARE(m_model->comments().first().body, QStringLiteral("一つ目"));
        QCOMPARE(m_model->draft(), QStringLiteral("二つ目"));
    }

    // Two posts may run at once; each adds its comment, the last to end clears the flag.
    void concurrentPosts()
    {
        // Both posts are started from the same draft before either answers. The flag is raised
        // once and dropped once, by whichever post ends last.
        QSignalSpy posting(m_model.get(), &DanmakuViewModel::isPostingChanged);
        m_model->setDraft(QStringLiteral("a"));
        detach(m_model->post(1, kAuthor, claim()));
        detach(m_model->post(2, kAuthor, claim()));
        QVERIFY(m_model->isPosting());
        QTRY_COMPARE(m_model->comments().size(), 2);
        QTRY_VERIFY(!m_model->isPosting());
        QCOMPARE(posting.size(), 2);
    }

    // The page may go while its post is on the wire; nothing touches the dead view model.
    void viewModelMayGoWhileAPostRuns()
    {
        // A delayed, empty 201 reply keeps the post under way long enough for the view model to be
        // destroyed before it answers.
        backend()->route("POST", kPath, [](const RecordedRequest &) {
            Reply reply = Reply::json(QJsonArray{}, 201);
            reply.delayMs = 200;
            return reply;
        });
        m_model->setDraft(QStringLiteral("さよなら"));
        detach(m_model->post(1, kAuthor, claim()));
        CancellationSource pageLoad;
        detach(m_model->load(pageLoad.token()));
        QTRY_COMPARE(backend()->requests("POST", kPath).size(), 1);
        // The view model goes while a post and an uncancelled load are pending. The wait outlasts
        // the delayed reply; the test passes if nothing touches the destroyed model.
        m_model.reset();
        QTest::qWait(400);
    }
};

// The view-model tests need no GUI application, only an event loop.
QTEST_GUILESS_MAIN(DanmakuViewModelTest)
#include "tst_danmakuviewmodel.moc"
