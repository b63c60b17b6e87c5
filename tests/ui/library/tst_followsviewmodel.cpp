// The following and followers screen's model (FollowsViewModel) on a composition root over a
// local backend of this test's own: its loads (both lists and the application's follow set read
// together, which failure shows, what a cancelled load keeps), the tabs, and the rows' follow
// action (the mark at once, the reload after it, its failures), with one follow set shared by
// every screen.

#include "FollowAction.h"
#include "FollowsViewModel.h"
#include "LibraryFixture.h"
#include "RowListModel.h"

#include "backend/BackendClient.h"
#include "environment/AppEnvironment.h"
#include "services/accounts/AuthViewModel.h"
#include "services/catalog/CatalogService.h"
#include "services/library/FollowSet.h"
#include "support/AppTestMain.h"
#include "support/NetworkSettle.h"
#include "support/TestSupport.h"
#include "ui/applemusic/AppleMusicViewTest.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::test::run;
using kestro::test::text;

namespace {

QList<QString> namesOf(const QList<CreatorProfile> &creators)
{
    QList<QString> names;
    for (const CreatorProfile &creator : creators)
        names.append(creator.displayName);
    return names;
}

} // namespace

class FollowsViewModelTest : public QObject {
    Q_OBJECT

    test::LibraryFixture f;
    std::unique_ptr<AppEnvironment> m_environment;
    std::unique_ptr<FollowsViewModel> m_model;
    QUuid m_me;
    QUuid m_mika;
    QUuid m_ren;

    FollowSet &follows() const { return m_environment->followSet(); }

    void follow(const QUuid &follower, const QUuid &creator, const QString &at)
    {
        f.insert(QStringLiteral("follows"),
                 QJsonObject{{"follower_id", text(follower)}, {"creator_id", text(creator)}, {"created_at", at}});
    }

    // A user with a profile, signed in on the composition root; answers the profile id.
    QUuid signIn(const QString &displayName)
    {
        const QString email = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@example.com");
        const QString password = QStringLiteral("secret-pass");
        const QString userId = f.backend->createUser(email, password);
        const QUuid profile =
            f.addProfile(displayName, QString(), QJsonObject{{"user_id", userId}, {"handle", QJsonValue()}});
        run(m_environment->authViewModel().signIn(email, password));
        return profile;
    }

private slots:
    void init()
    {
        QVERIFY(f.start());
        test::pointAppAt(*f.backend);
        m_environment = std::make_unique<AppEnvironment>();
        // Whatever an earlier run kept in the keychain goes first.
        run(m_environment->authViewModel().signOut());
        m_me = signIn(QStringLiteral("私"));
        QCOMPARE(m_environment->authViewModel().profileID(), std::optional<QUuid>(m_me));
        m_mika = f.addProfile(QStringLiteral("ミカ"), QStringLiteral("mika"), QJsonObject{{"follower_count", 120}});
        m_ren = f.addProfile(QStringLiteral("Ren"), QStringLiteral("ren"), QJsonObject{{"follower_count", 30}});
        m_model = std::make_unique<FollowsViewModel>();
        m_model->setEnvironment(m_environment.get());
        f.clearRequests();
    }

    void cleanup()
    {
        f.backend->holdReplies({});
        f.backend->releaseHeldReplies();
        m_model.reset();
        run(m_environment->authViewModel().signOut());
        m_environment.reset();
        f.stop();
    }

    // A tap on one's own row: refused without a request, and the error line says why. The
    // refusal is made before any request, so it has come back once toggle() returns.
    void followingOneselfIsRefusedWithoutRequest()
    {
        m_model->follow()->toggle(m_me);
        QCOMPARE(m_model->actionError(), std::optional<QString>(QStringLiteral("自分自身はフォローできません")));
        QVERIFY(f.backend->requests().isEmpty());
    }

    void loadWithoutUserEmptiesEverything()
    {
        follow(m_me, m_mika, QStringLiteral("2025-01-01T00:00:00Z"));
        run(m_model->load());
        QCOMPARE(m_model->following().size(), 1);
        QSignalSpy loading(m_model.get(), &FollowsViewModel::isLoadingChanged);
        // Signing out empties the application's set; the screen then loads without a user.
        run(m_environment->authViewModel().signOut());
        run(m_model->load());
        QVERIFY(m_model->following().isEmpty());
        QVERIFY(m_model->followers().isEmpty());
        QCOMPARE(m_model->followingModel()->count(), 0);
        QVERIFY(follows().followedIDs().isEmpty());
        QCOMPARE(m_model->errorMessage(), std::optional<QString>(QStringLiteral("ログインが必要です")));
        QCOMPARE(loading.count(), 0);
    }

    void loadFillsBothListsAndTheFollowedSet()
    {
        follow(m_me, m_mika, QStringLiteral("2025-01-01T00:00:00Z"));
        follow(m_ren, m_me, QStringLiteral("2025-01-02T00:00:00Z"));
        QSignalSpy loading(m_model.get(), &FollowsViewModel::isLoadingChanged);
        run(m_model->load());
        QCOMPARE(namesOf(m_model->following()), (QList<QString>{"ミカ"}));
        QCOMPARE(namesOf(m_model->followers()), (QList<QString>{"Ren"}));
        QCOMPARE(follows().followedIDs(), (QSet<QUuid>{m_mika}));
        QVERIFY(!m_model->isLoading());
        QVERIFY(!m_model->errorMessage().has_value());
        QCOMPARE(loading.count(), 2);
        // The rows QML draws: the creator under its id.
        QCOMPARE(m_model->followersModel()->rows().first().value("creatorId").toString(), text(m_ren));
        QCOMPARE(m_model->followersModel()->rows().first().value("creator").value<CreatorProfile>().displayName,
                 QStringLiteral("Ren"));

        // The three reads start together.
        QCOMPARE(f.requests(QStringLiteral("follows")).size(), 3);

        // The tab only picks the list shown.
        f.clearRequests();
        QSignalSpy current(m_model.get(), &FollowsViewModel::currentListChanged);
        QCOMPARE(namesOf(m_model->currentList()), (QList<QString>{"ミカ"}));
        QCOMPARE(m_model->currentListModel(), m_model->followingModel());
        m_model->setTab(FollowsTab::Followers);
        QCOMPARE(m_model->tab(), FollowsTab::Followers);
        QCOMPARE(namesOf(m_model->currentList()), (QList<QString>{"Ren"}));
        QCOMPARE(m_model->currentListModel(), m_model->followersModel());
        QCOMPARE(current.count(), 1);
        QVERIFY(f.backend->requests().isEmpty());
    }

    // The tab picks its own list even while both are alike (both empty here), so what the other
    // list gets later shows under its tab.
    void tabPicksItsListWhenBothAreAlike()
    {
        run(m_model->load());
        QSignalSpy current(m_model.get(), &FollowsViewModel::currentListChanged);
        m_model->setTab(FollowsTab::Followers);
        QCOMPARE(current.count(), 1);
        QCOMPARE(m_model->currentListModel(), m_model->followersModel());
        follow(m_ren, m_me, QStringLiteral("2025-01-02T00:00:00Z"));
        run(m_model->load());
        QCOMPARE(m_model->currentListModel()->count(), 1);
        QCOMPARE(namesOf(m_model->currentList()), (QList<QString>{"Ren"}));
    }

    // The followers read fails after the following read answered: the new following list shows
    // with the error, the other two keep their earlier values.
    void failedReadKeepsTheRest()
    {
        follow(m_me, m_ren, QStringLiteral("2025-01-01T00:00:00Z"));
        follow(m_mika, m_me, QStringLiteral("2025-01-02T00:00:00Z"));
        run(m_model->load());
        follow(m_me, m_mika, QStringLiteral("2025-03-01T00:00:00Z"));
        // Only the followers read fails.
        f.backend->route(
            QStringLiteral("GET"), QStringLiteral("/rest/v1/follows"), [this](const RecordedRequest &request) {
                if (request.queryValue(QStringLiteral("select")).startsWith(QStringLiteral("follower:")))
                    return Reply::error(500, QJsonObject{{"message", "network is unreachable"}});
                QJsonArray rows;
                if (request.queryValue(QStringLiteral("select")).startsWith(QStringLiteral("creator:")))
                    rows = QJsonArray{
                        QJsonObject{{"creator", QJsonObject{{"id", text(m_mika)}, {"display_name", "ミカ"}}}},
                        QJsonObject{{"creator", QJsonObject{{"id", text(m_ren)}, {"display_name", "Ren"}}}}};
                else
                    rows =
                        QJsonArray{QJsonObject{{"creator_id", text(m_mika)}}, QJsonObject{{"creator_id", text(m_ren)}}};
                return Reply::json(rows);
            });
        run(m_model->load());
        QCOMPARE(namesOf(m_model->following()), (QList<QString>{"ミカ", "Ren"}));
        QCOMPARE(namesOf(m_model->followers()), (QList<QString>{"ミカ"}));
        QCOMPARE(follows().followedIDs(), (QSet<QUuid>{m_ren}));
        QCOMPARE(m_model->errorMessage(),
                 std::optional<QString>(QStringLiteral("ネットワークに接続できません。接続を確認してください")));
        QVERIFY(!m_model->isLoading());
    }

    void toggleMarksAtOnceThenReloads()
    {
        run(m_model->load());
        // The reload's reads answer late, so the mark is seen before they do.
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/follows"),
                         [this](const RecordedRequest &request) {
                             Reply reply = Reply::json(QJsonArray{});
                             if (request.queryValue(QStringLiteral("select")) == QLatin1String("creator_id"))
                                 reply = Reply::json(QJsonArray{QJsonObject{{"creator_id", text(m_mika)}}});
                             else if (request.queryValue(QStringLiteral("select")) == QLatin1String("id"))
                                 return reply; // the toggle's existence check: not following yet
                             reply.delayMs = 300;
                             return reply;
                         });
        QList<QSet<QUuid>> seen;
        QObject scope;
        connect(&follows(), &FollowSet::followedIDsChanged, &scope, [&] { seen.append(follows().followedIDs()); });
        QSignalSpy loading(m_model.get(), &FollowsViewModel::isLoadingChanged);
        m_model->follow()->toggle(m_mika);
        QTRY_COMPARE(loading.count(), 2);
        QCOMPARE(seen.first(), (QSet<QUuid>{m_mika}));
        QVERIFY(!m_model->actionError().has_value());
        QCOMPARE(follows().followedIDs(), (QSet<QUuid>{m_mika}));
        QCOMPARE(f.rows(QStringLiteral("follows")).size(), 1);
    }

    // A failed reload after a successful toggle shows as errorMessage; the toggle still clears
    // the earlier action error.
    void failedReloadAfterToggle()
    {
        // An earlier toggle failed and left its message.
        f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/follows"),
                         Reply::error(403, QJsonObject{{"message", "permission denied for table follows"}}));
        QSignalSpy failed(m_model->follow(), &FollowAction::failed);
        m_model->follow()->toggle(m_mika);
        QTRY_COMPARE(failed.count(), 1);
        QVERIFY(m_model->actionError().has_value());
        f.backend->clearRoutes();

        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/follows"), [](const RecordedRequest &request) {
            if (request.queryValue(QStringLiteral("select")) == QLatin1String("id"))
                return Reply::json(QJsonArray{});
            return Reply::error(500, QJsonObject{{"message", "request timed out"}});
        });
        QSignalSpy loading(m_model.get(), &FollowsViewModel::isLoadingChanged);
        m_model->follow()->toggle(m_ren);
        QTRY_COMPARE(loading.count(), 2);
        QCOMPARE(m_model->errorMessage(),
                 std::optional<QString>(QStringLiteral("通信がタイムアウトしました。もう一度お試しください")));
        QTRY_VERIFY(!m_model->actionError().has_value());
        QCOMPARE(follows().followedIDs(), (QSet<QUuid>{m_ren}));

        // A failing toggle sets actionError and reloads nothing.
        f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/follows"),
                         Reply::error(403, QJsonObject{{"message", "permission denied for table follows"}}));
        f.clearRequests();
        m_model->follow()->toggle(m_mika);
        QTRY_COMPARE(failed.count(), 2);
        QCOMPARE(m_model->actionError(), std::optional<QString>(QStringLiteral("この操作を行う権限がありません")));
        QCOMPARE(f.requests(QStringLiteral("follows")).size(), 2);
        QCOMPARE(loading.count(), 2);
    }

    // What a follow came to is the account's that tapped: its failure's line goes with a change of
    // account, and an answer that comes after one (a failure or a success) shows nothing to the
    // next account.
    void theNextAccountSeesNoFollowMessageOfTheLast_data()
    {
        QTest::addColumn<bool>("answeredAfter");
        QTest::addColumn<bool>("fails");
        QTest::newRow("failure shown before the switch") << false << true;
        QTest::newRow("failure answered after the switch") << true << true;
        QTest::newRow("follow answered after the switch") << true << false;
    }

    void theNextAccountSeesNoFollowMessageOfTheLast()
    {
        QFETCH(bool, answeredAfter);
        QFETCH(bool, fails);
        if (fails)
            f.backend->route(QStringLiteral("POST"), QStringLiteral("/rest/v1/follows"),
                             Reply::error(403, QJsonObject{{"message", "permission denied for table follows"}}));
        if (answeredAfter)
            f.backend->holdReplies([](const RecordedRequest &request) {
                return request.method == QLatin1String("POST") && request.path == QLatin1String("/rest/v1/follows");
            });
        QSignalSpy failed(m_model->follow(), &FollowAction::failed);
        QSignalSpy toggled(m_model->follow(), &FollowAction::toggled);
        m_model->follow()->toggle(m_mika);
        if (answeredAfter) {
            QTRY_COMPARE(f.backend->heldReplyCount(), 1);
        } else {
            QTRY_COMPARE(failed.count(), 1);
            QVERIFY(m_model->follow()->errorMessage());
        }

        run(m_environment->authViewModel().signOut());
        QVERIFY(!m_model->follow()->errorMessage());
        const QUuid next = signIn(QStringLiteral("次の人"));
        QCOMPARE(m_environment->authViewModel().profileID(), std::optional<QUuid>(next));
        if (answeredAfter) {
            f.backend->holdReplies({});
            QCOMPARE(f.backend->releaseHeldReplies(), 1);
            // Once more: an answer may have started a read of its own.
            QVERIFY(test::settleNetwork(m_environment->catalogService().client().network()));
            QVERIFY(test::settleNetwork(m_environment->catalogService().client().network()));
            QCOMPARE(failed.count(), 0);
            QCOMPARE(toggled.count(), 0);
        }
        QVERIFY(!m_model->follow()->errorMessage());
        QVERIFY(!m_model->actionError());
        QVERIFY(!follows().lastError());
        QVERIFY(!follows().isFollowed(m_mika));
    }

    void cancelledLoadShowsNothing()
    {
        Reply slow = Reply::json(QJsonArray{});
        slow.delayMs = 2000;
        f.backend->route(QStringLiteral("GET"), QStringLiteral("/rest/v1/follows"), slow);
        CancellationSource source;
        auto load = m_model->load(source.token());
        QVERIFY(m_model->isLoading());
        QTRY_COMPARE(f.requests(QStringLiteral("follows")).size(), 3);
        source.cancel();
        run(std::move(load));
        QVERIFY(!m_model->isLoading());
        QVERIFY(!m_model->errorMessage().has_value());
    }

    // One follow set for every screen: a follow through one screen's model shows at once on
    // another that reads the application's set, without either loading again; a second tap while
    // the first runs sends nothing.
    void oneFollowSetForEveryScreen()
    {
        FollowsViewModel other;
        other.setEnvironment(m_environment.get());
        run(m_model->load());
        run(other.load());
        QVERIFY(!follows().isFollowed(text(m_mika)));
        f.clearRequests();

        QSignalSpy changed(&follows(), &FollowSet::followedIDsChanged);
        QSignalSpy toggled(&follows(), &FollowSet::followToggled);
        QSignalSpy otherLoading(&other, &FollowsViewModel::isLoadingChanged);
        const int revision = follows().revision();
        auto toggling = follows().toggle(m_mika, m_me);
        // The tap from the other screen while the first still runs.
        follows().toggle(text(m_mika));
        const FollowToggle result = run(std::move(toggling));
        QCOMPARE(result.following, std::optional<bool>(true));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(toggled.count(), 1);
        QVERIFY(follows().revision() > revision);
        QVERIFY(follows().isFollowed(m_mika));
        // QML's reading: any case, braces or not.
        QVERIFY(follows().isFollowed(text(m_mika).toUpper(), follows().revision()));
        QVERIFY(follows().isFollowed(m_mika.toString()));
        QVERIFY(!follows().isFollowed(QStringLiteral("not an id")));
        QCOMPARE(follows().property("followedIDs").toStringList(), QStringList{text(m_mika)});
        // What a row's button shows reads the same set.
        QVERIFY(other.follow()->isFollowed(text(m_mika), other.follow()->revision()));
        QCOMPARE(otherLoading.count(), 0);
        // One existence check and one insert: the second tap was dropped.
        QCOMPARE(f.requests(QStringLiteral("follows")).size(), 2);

        // The page's own toggle goes through the same set and reloads only its own lists.
        QSignalSpy loading(m_model.get(), &FollowsViewModel::isLoadingChanged);
        other.follow()->toggle(m_mika);
        QTRY_COMPARE(otherLoading.count(), 2);
        QVERIFY(!follows().isFollowed(m_mika));
        QCOMPARE(loading.count(), 0);
        QVERIFY(f.rows(QStringLiteral("follows")).isEmpty());
    }
};

KESTRO_APP_TEST_MAIN(FollowsViewModelTest)
#include "tst_followsviewmodel.moc"
