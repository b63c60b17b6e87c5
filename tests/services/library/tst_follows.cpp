// FollowsService and the application's follow set (FollowSet) against the local backend: the exact
// queries, how profile rows become creators, toggling by what the table holds, and the set's rules
// for sign-outs, late answers, reads that overlap a toggle and a later read's answer taken as
// another part's. The following and followers
// screen's model is tested with the screen (tests/ui/library).

#include "LibraryFixture.h"

#include "base/ErrorHelpers.h"
#include "base/Errors.h"
#include "services/library/FollowSet.h"
#include "services/library/FollowsService.h"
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

// Registers QueryPairs as a metatype so QTest data columns can hold it.
Q_DECLARE_METATYPE(QueryPairs)

namespace {

using P = QPair<QString, QString>;

// The column list the service selects for the directory and search reads; queries are compared as
// exact strings, so it must match character for character.
const QString kProfileColumns = QStringLiteral("id,display_name,handle,bio,follower_count,is_creator,avatar_gradient");

// Keeps list order, so comparisons check the order of the names as well as which names are
// present.
QList<QString> namesOf(const QList<CreatorProfile> &creators)
{
    QList<QString> names;
    for (const CreatorProfile &creator : creators)
        names.append(creator.displayName);
    return names;
}

// True only for a FollowsError of the cannot-follow-self case; a null pointer, any other
// FollowsError case and any other exception type all give false.
bool isSelfFollow(std::exception_ptr failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const FollowsError &error) {
        return error.sameCase(FollowsError::cannotFollowSelf());
    } catch (...) {
    }
    return false;
}

} // namespace

// init gives every test a fresh backend with a signed-in user m_me, plus two creators, m_mika (120
// followers) and m_ren (30). The follow set is bound to m_me, and the setup's requests are
// cleared.
class FollowsTest : public QObject {
    Q_OBJECT

private:
    test::LibraryFixture f;
    std::unique_ptr<FollowsService> m_service;
    std::unique_ptr<FollowSet> m_follows;
    QUuid m_me;
    QUuid m_mika;
    QUuid m_ren;

    // Writes a follows row directly, without the service; `at` fills created_at, which orders the
    // following and followers reads.
    void follow(const QUuid &follower, const QUuid &creator, const QString &at)
    {
        f.insert(QStringLiteral("follows"),
                 QJsonObject{{"follower_id", text(follower)}, {"creator_id", text(creator)}, {"created_at", at}});
    }

private slots:
    void init()
    {
        QVERIFY(f.start());
        m_service = std::make_unique<FollowsService>(*f.client);
        // The follow set is built on the service, so it is created after it here and reset before
        // it in cleanup.
        m_follows = std::make_unique<FollowSet>(*m_service);
        m_me = f.signIn(QStringLiteral("私"));
        m_mika = f.addProfile(QStringLiteral("ミカ"), QStringLiteral("mika"), QJsonObject{{"follower_count", 120}});
        m_ren = f.addProfile(QStringLiteral("Ren"), QStringLiteral("ren"), QJsonObject{{"follower_count", 30}});
        m_follows->setUser(m_me);
        // Cleared last, so onlyRequest and request counts see only the test's own traffic and none
        // of the setup's.
        f.clearRequests();
    }

    void cleanup()
    {
        // Stops holding and releases any replies a test left held, before the follow set, service
        // and backend are destroyed.
        f.backend->holdReplies({});
        f.backend->releaseHeldReplies();
        m_follows.reset();
        m_service.reset();
        f.stop();
    }

    void readsSendExactQueries_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QueryPairs>("expected");
        // Fixed ids, so the expected filters can be written as literals; they must equal the ids
        // in readsSendExactQueries.
        const QString me = QStringLiteral("0b7d3c52-5f0e-4c1a-9a43-2f1a6d0e9a01");
        const QString creator = QStringLiteral("6a1f2e33-8b44-4d55-a166-77e8f9a0b1c2");

        QTest::newRow("followed ids") << "followed" << "follows"
            << QueryPairs{P("select", "creator_id"), P("follower_id", "eq." + me)};
        // isFollowing queries even when follower and creator are the same id, unlike toggleFollow,
        // which refuses that case without a request.
        QTest::newRow("is following, even oneself") << "isFollowingSelf" << "follows"
            << QueryPairs{P("select", "id"), P("follower_id", "eq." + me), P("creator_id", "eq." + me), P("limit", "1")};
        QTest::newRow("directory") << "directory" << "profiles"
            << QueryPairs{P("select", kProfileColumns), P("is_creator", "eq.true"),
                          P("order", "follower_count.desc.nullslast"), P("limit", "30")};
        // Traced: " mi, (ka)\n" has its comma turned into a blank and its ends trimmed, giving "mi
        // (ka)" with two inner spaces. That text is quoted inside %…% for both the display_name
        // and handle ilike filters.
        QTest::newRow("search quotes the text, a comma is a blank") << "search" << "profiles"
            << QueryPairs{P("select", kProfileColumns), P("is_creator", "eq.true"),
                          P("or", R"((display_name.ilike."%mi  (ka)%",handle.ilike."%mi  (ka)%"))"),
                          P("order", "follower_count.desc.nullslast"), P("limit", "4")};
        // Embeds the creator's profile through the named foreign key; followers embeds the
        // follower side through the other key.
        QTest::newRow("following") << "following" << "follows"
            << QueryPairs{P("select", "creator:profiles!follows_creator_id_fkey(*)"), P("follower_id", "eq." + me),
                          P("order", "created_at.desc.nullslast")};
        QTest::newRow("followers") << "followers" << "follows"
            << QueryPairs{P("select", "follower:profiles!follows_follower_id_fkey(*)"), P("creator_id", "eq." + creator),
                          P("order", "created_at.desc.nullslast")};
    }

    void readsSendExactQueries()
    {
        QFETCH(QString, operation);
        QFETCH(QString, table);
        QFETCH(QueryPairs, expected);
        const QUuid me(QStringLiteral("0b7d3c52-5f0e-4c1a-9a43-2f1a6d0e9a01"));
        const QUuid creator(QStringLiteral("6a1f2e33-8b44-4d55-a166-77e8f9a0b1c2"));
        if (operation == "followed")
            run(m_service->followedCreatorIDs(me));
        else if (operation == "isFollowingSelf")
            QVERIFY(!run(m_service->isFollowing(me, me)));
        else if (operation == "directory")
            run(m_service->listCreators(30));
        else if (operation == "search")
            run(m_service->searchCreators(QStringLiteral(" mi, (ka)\n"), 4));
        else if (operation == "following")
            run(m_service->following(me));
        else if (operation == "followers")
            run(m_service->followers(creator));
        // onlyRequest also proves the operation sent exactly one request on that table.
        QCOMPARE(f.onlyRequest(table).query, expected);
    }

    void blankSearchSendsNothing()
    {
        // A null string and a string of only blanks and commas both count as blank: the result is
        // empty and no profiles request is sent.
        for (const QString &query : {QString(), QStringLiteral(" ,, \n")})
            QVERIFY(run(m_service->searchCreators(query, 4)).isEmpty());
        QVERIFY(f.requests(QStringLiteral("profiles")).isEmpty());
    }

    void profileMapping_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("handle");
        QTest::addColumn<qint64>("followerCount");
        QTest::addColumn<bool>("isCreator");

        QTest::newRow("everything") << QByteArray(R"({"display_name":"ミカ","handle":"mika","follower_count":5,"is_creator":true})")
            << "ミカ" << "mika" << qint64(5) << true;
        // A null display_name falls back to the handle; a missing follower_count reads as 0 and a
        // missing is_creator as false.
        QTest::newRow("no name: the handle") << QByteArray(R"({"display_name":null,"handle":"mika"})")
            << "mika" << "mika" << qint64(0) << false;
        // With neither a name nor a handle, the name takes the service's fixed fallback and the
        // handle is empty.
        QTest::newRow("neither") << QByteArray(R"({})") << "不明" << "" << qint64(0) << false;
        // Only a null or missing name falls back; an empty string is kept as it is.
        QTest::newRow("empty name stays empty") << QByteArray(R"({"display_name":"","handle":"mika"})")
            << "" << "mika" << qint64(0) << false;
    }

    void profileMapping()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, displayName);
        QFETCH(QString, handle);
        QFETCH(qint64, followerCount);
        QFETCH(bool, isCreator);
        QJsonObject object = QJsonDocument::fromJson(row).object();
        object.insert("id", text(m_mika));
        // An unknown column, which the mapping has to ignore.
        object.insert("extra_column", 1);
        // The route replaces the table's answer for profile GETs, so the mapping sees exactly this
        // one row.
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/profiles"), Reply::json(QJsonArray{object}));
        const QList<CreatorProfile> creators = run(m_service->listCreators(5));
        QCOMPARE(creators.size(), 1);
        QCOMPARE(creators.first().id, m_mika);
        QCOMPARE(creators.first().displayName, displayName);
        QCOMPARE(creators.first().handle, handle);
        QCOMPARE(creators.first().followerCount, followerCount);
        QCOMPARE(creators.first().isCreator, isCreator);
        QVERIFY(!creators.first().bio.has_value());
    }

    // One row without an id makes the whole list fail, rather than dropping that row.
    void profileWithoutIdFailsTheList()
    {
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/profiles"),
                         Reply::json(QJsonArray{QJsonObject{{"id", text(m_mika)}}, QJsonObject{{"display_name", "x"}}}));
        QVERIFY(failureOf(m_service->listCreators(5)) != nullptr);
    }

    void followingAndFollowersNewestFirstSkippingMissingProfiles()
    {
        follow(m_me, m_ren, QStringLiteral("2025-01-01T00:00:00Z"));
        follow(m_me, m_mika, QStringLiteral("2025-02-01T00:00:00Z"));
        follow(m_mika, m_me, QStringLiteral("2025-01-05T00:00:00Z"));
        // m_me followed Ren first and Mika later, so the newest-first order puts Mika first;
        // m_me's only follower is Mika.
        QCOMPARE(namesOf(run(m_service->following(m_me))), (QList<QString>{"ミカ", "Ren"}));
        QCOMPARE(namesOf(run(m_service->followers(m_me))), (QList<QString>{"ミカ"}));
        QCOMPARE(run(m_service->followedCreatorIDs(m_me)), (QSet<QUuid>{m_mika, m_ren}));
        QVERIFY(run(m_service->isFollowing(m_me, m_mika)));
        QVERIFY(!run(m_service->isFollowing(m_mika, m_ren)));

        // A null creator, a missing creator and a valid one: the first two rows are skipped,
        // unlike a profile row without an id, which fails the list.
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/follows"),
                         Reply::json(QJsonArray{QJsonObject{{"creator", QJsonValue()}}, QJsonObject{},
                                                QJsonObject{{"creator", QJsonObject{{"id", text(m_ren)},
                                                                                    {"display_name", "Ren"}}}}}));
        QCOMPARE(namesOf(run(m_service->following(m_me))), (QList<QString>{"Ren"}));
    }

    void toggleFollowsWhatTheTableHolds()
    {
        // The toggle first reads with the same select=id, limit=1 query as isFollowing. When
        // nothing is found, it POSTs the pair; true means the user now follows.
        QVERIFY(run(m_service->toggleFollow(m_me, m_mika)));
        auto requests = f.requests(QStringLiteral("follows"));
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).query, (QueryPairs{P("select", "id"), P("follower_id", "eq." + text(m_me)),
                                                   P("creator_id", "eq." + text(m_mika)), P("limit", "1")}));
        QCOMPARE(QJsonDocument::fromJson(requests.at(1).body).object(),
                 (QJsonObject{{"follower_id", text(m_me)}, {"creator_id", text(m_mika)}}));
        QVERIFY(run(m_service->isFollowing(m_me, m_mika)));

        // Cleared so the next toggle's requests are indexed from 0 again.
        f.clearRequests();
        // The second toggle finds the row and DELETEs it with both filters and no select; false
        // means the user no longer follows.
        QVERIFY(!run(m_service->toggleFollow(m_me, m_mika)));
        requests = f.requests(QStringLiteral("follows"));
        QCOMPARE(requests.at(1).method, QStringLiteral("DELETE"));
        QCOMPARE(requests.at(1).query, (QueryPairs{P("follower_id", "eq." + text(m_me)), P("creator_id", "eq." + text(m_mika))}));
        QVERIFY(!run(m_service->isFollowing(m_me, m_mika)));
    }

    void followingOneselfIsRefusedWithoutRequest()
    {
        const auto failure = failureOf(m_service->toggleFollow(m_me, m_me));
        QVERIFY(isSelfFollow(failure));
        QCOMPARE(userFacingMessage(failure), QStringLiteral("自分自身はフォローできません"));
        // Init cleared the log, so an empty log proves the refusal came before any request.
        QVERIFY(f.backend->requests().isEmpty());
    }

    // Signing out empties the set at once; a toggle or a read still running for the user who
    // left writes nothing when it answers, also after another user signed in.
    void signOutClearsAndDropsLateAnswers()
    {
        follow(m_me, m_ren, QStringLiteral("2025-01-01T00:00:00Z"));
        run(m_follows->refresh());
        QCOMPARE(m_follows->followedIDs(), (QSet<QUuid>{m_ren}));
        f.clearRequests();

        Reply slowInsert = Reply::json(QJsonArray{});
        slowInsert.delayMs = 300;
        // The delayed POST keeps the toggle pending while the user signs out.
        f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/follows"), slowInsert);
        auto toggling = m_follows->toggle(m_mika, m_me);
        // Two requests mean the existence read and the POST have both arrived, so the toggle is
        // waiting on its write.
        QTRY_COMPARE(f.requests(QStringLiteral("follows")).size(), 2);
        QSignalSpy changed(m_follows.get(), &FollowSet::followedIDsChanged);
        m_follows->setUser(std::nullopt);
        QVERIFY(m_follows->followedIDs().isEmpty());
        QVERIFY(!m_follows->isLoaded());
        // Clearing the user emits followedIDsChanged exactly once, at the moment of sign-out.
        QCOMPARE(changed.count(), 1);
        run(std::move(toggling));
        QVERIFY(m_follows->followedIDs().isEmpty());
        // The late answer neither fills the set nor leaves Mika marked busy.
        QVERIFY(!m_follows->isBusy(m_mika));

        // A read for the user who left answers after Ren signed in: Ren's own read wins.
        Reply slowRead = Reply::json(QJsonArray{QJsonObject{{"creator_id", text(m_mika)}}});
        slowRead.delayMs = 300;
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/follows"), slowRead);
        m_follows->setUser(m_me);
        auto stale = m_follows->refresh();
        // The count includes the toggle's two requests, since nothing was cleared after the
        // toggle; three means the slow read has arrived.
        QTRY_COMPARE(f.requests(QStringLiteral("follows")).size(), 3);
        // Rerouted after the slow read arrived, so only Ren's read gets this answer.
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/follows"),
                         Reply::json(QJsonArray{QJsonObject{{"creator_id", text(m_me)}}}));
        m_follows->setUser(m_ren);
        run(m_follows->refresh());
        QVERIFY(m_follows->isLoaded());
        QCOMPARE(m_follows->followedIDs(), (QSet<QUuid>{m_me}));
        run(std::move(stale));
        QCOMPARE(m_follows->followedIDs(), (QSet<QUuid>{m_me}));
    }

    // A toggle answered after its user left (signed out, or someone else in) stands in the table
    // but says so, instead of answering a state or a failure for whoever is signed in now.
    void toggleAnsweredForAnotherUserSaysSo_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("followed") << false;
        QTest::newRow("failed") << true;
    }

    void toggleAnsweredForAnotherUserSaysSo()
    {
        QFETCH(bool, fails);
        // When failing, the insert answers 403; otherwise the real table takes the row.
        if (fails)
            f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/follows"),
                             Reply::error(403, QJsonObject{{"message", "permission denied for table follows"}}));
        // Holds every POST reply, so the toggle stalls at its insert after the existence GET has
        // answered.
        f.backend->holdReplies([](const RecordedRequest &request) { return request.method == QLatin1String("POST"); });
        auto toggling = m_follows->toggle(m_mika, m_me);
        QTRY_COMPARE(f.backend->heldReplyCount(), 1);
        m_follows->setUser(m_ren);
        f.backend->holdReplies({});
        // Stops holding first, then releases exactly the one held insert reply after the user has
        // changed.
        QCOMPARE(f.backend->releaseHeldReplies(), 1);
        const FollowToggle answer = run(std::move(toggling));
        QVERIFY(answer.userChanged);
        QVERIFY(!answer.following.has_value());
        QVERIFY(!answer.failure.has_value());
        // Even a 403 for the user who left sets no lastError for the user now signed in.
        QVERIFY(!m_follows->lastError().has_value());
        QVERIFY(!m_follows->isFollowed(m_mika));
        // The row stays in the table only when the insert succeeded.
        QCOMPARE(f.rows(QStringLiteral("follows")).size(), fails ? 0 : 1);
    }

    // A part that wants the set as it is now (the sidebar through refreshSince(), a page's load
    // through readSince()) takes the answer of a read for the signed-in user that started after it
    // asked (readsStarted()) instead of reading again; a read that failed, was someone else's, or
    // whose answer a sign-in since emptied leaves it to read for itself.
    void refreshSinceTakesALaterAnswerOnly_data()
    {
        QTest::addColumn<QString>("since");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<bool>("page");
        for (const bool page : {false, true}) {
            const char *who = page ? "page: " : "sidebar: ";
            QTest::addRow("%snothing", who) << "nothing" << true << page;
            QTest::addRow("%sa read that answered", who) << "answered" << false << page;
            QTest::addRow("%sa read that failed", who) << "failed" << true << page;
            QTest::addRow("%sa read of another user's set", who) << "other user" << true << page;
            QTest::addRow("%san answer, then signed out and in again", who) << "signed in again" << true << page;
        }
    }

    void refreshSinceTakesALaterAnswerOnly()
    {
        QFETCH(QString, since);
        QFETCH(bool, reads);
        QFETCH(bool, page);
        // m_me follows Ren in every case, so every row ends with the set {Ren}.
        follow(m_me, m_ren, QStringLiteral("2025-01-01T00:00:00Z"));
        // Started before the part asked: never its answer.
        run(m_follows->refresh());
        // Taken after the earlier refresh, so only reads started after this point can count as
        // answers.
        const quint64 asked = m_follows->readsStarted();
        if (since == "answered") {
            run(m_follows->read(m_me));
        } else if (since == "failed") {
            f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/follows"),
                             Reply::error(500, QJsonObject{{"message", "down"}}));
            QVERIFY(failureOf(m_follows->read(m_me)) != nullptr);
            // Routes are cleared, so the read that refreshSince or readSince then makes for itself
            // reaches the real table.
            f.backend->clearRoutes();
        } else if (since == "other user") {
            // Mika follows no one, so this read's answer is also wrong in content for m_me.
            run(m_follows->read(m_mika));
        } else if (since == "signed in again") {
            run(m_follows->read(m_me));
            m_follows->setUser(std::nullopt);
            m_follows->setUser(m_me);
        }
        // Cleared so the count below measures only refreshSince or readSince.
        f.clearRequests();
        if (page)
            QCOMPARE(run(m_follows->readSince(asked, m_me)), (QSet<QUuid>{m_ren}));
        else
            run(m_follows->refreshSince(asked));
        // Either the method reused a later answer (no request), or it made exactly one read of its
        // own.
        QCOMPARE(f.requests(QStringLiteral("follows")).size(), reads ? 1 : 0);
        QVERIFY(m_follows->isLoaded());
        QCOMPARE(m_follows->followedIDs(), (QSet<QUuid>{m_ren}));
    }

    // A read that began before a toggle ended keeps what the toggle showed for that creator.
    void readBeforeToggleKeepsTheToggle()
    {
        Reply slowRead = Reply::json(QJsonArray{});
        slowRead.delayMs = 300;
        // Existence checks (select=id) answer at once with nothing, so the toggle inserts. The
        // set's own read is delayed and answers an empty list after the toggle has finished.
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/follows"), [&](const RecordedRequest &request) {
            if (request.queryValue(QStringLiteral("select")) == QLatin1String("id"))
                return Reply::json(QJsonArray{});
            return slowRead;
        });
        auto reading = m_follows->refresh();
        QCOMPARE(run(m_follows->toggle(m_mika, m_me)).following, std::optional<bool>(true));
        run(std::move(reading));
        // The slow empty answer does not remove Mika, because its read began before the toggle
        // ended.
        QCOMPARE(m_follows->followedIDs(), (QSet<QUuid>{m_mika}));

        // Without a user there is nobody to follow for.
        m_follows->setUser(std::nullopt);
        // With no user, the toggle answers a failure message and stores the same text as
        // lastError.
        const FollowToggle refused = run(m_follows->toggle(m_mika, std::nullopt));
        QCOMPARE(refused.failure, std::optional<QString>(QStringLiteral("ログインが必要です")));
        QCOMPARE(m_follows->lastError(), std::optional<QString>(QStringLiteral("ログインが必要です")));
    }
};

// QTEST_GUILESS_MAIN runs the tests with a QCoreApplication event loop, which the delayed replies,
// held replies and QTRY waits rely on.
QTEST_GUILESS_MAIN(FollowsTest)
#include "tst_follows.moc"
