// The sign-in state follows the backend's session, over the local backend behind a fault proxy:
// a session ended elsewhere signs the app out once with a notice, a profile that could not be
// read at start-up is read once the backend answers again, a refresh whose reply is lost keeps
// the user signed in, and the texts users see for the protocol's own refusals are Japanese.

#include "AccountsFixture.h"

#include "backend/auth/AuthClient.h"
#include "base/ErrorHelpers.h"
#include "services/accounts/AuthService.h"
#include "services/accounts/AuthViewModel.h"
#include "support/FaultProxy.h"

#include <QSignalSpy>

using namespace kestro;
using namespace std::chrono_literals;
using kestro::test::AccountsFixture;
using kestro::test::FaultProxy;
using kestro::test::kWaitMs;
using kestro::test::run;

using OptText = std::optional<QString>;
using Phase = AuthViewModel::Phase;

namespace {

const QString kEmail = QStringLiteral("rin@example.com");
const QString kPassword = QStringLiteral("kestro-pass");

QJsonObject profile()
{
    return {{QStringLiteral("display_name"), QStringLiteral("凛")}, {QStringLiteral("handle"), QStringLiteral("rin")},
            {QStringLiteral("avatar_gradient"), QStringLiteral("#4f8cf9")}};
}

bool isRefresh(const FaultProxy::Request &request)
{
    return request.method == "POST" && request.path == QLatin1String("/auth/v1/token")
        && request.query.contains(QLatin1String("grant_type=refresh_token"));
}

// The local backend behind a fault proxy, and the app's client pointed at the proxy.
struct ProxiedAccounts : AccountsFixture {
    FaultProxy proxy{server.baseUrl()};

    ProxiedAccounts()
    {
        if (!proxy.start())
            qFatal("the fault proxy could not listen");
        repoint();
    }

    // The app's start, talking to the backend through the proxy.
    void repoint()
    {
        service.reset();
        client.reset();
        storage = std::make_unique<backend::KeychainSessionStorage>(keychainService);
        backend::BackendClientOptions options;
        options.auth.storage = storage.get();
        options.auth.redirectUrl = AuthService::defaultRedirectURL();
        client = std::make_unique<backend::BackendClient>(proxy.url(), server.publishableKey(), options);
        service = std::make_unique<AuthService>(*client);
    }

    // Signs the same user in on another device and ends every session of the user there.
    void signOutEverywhereElse()
    {
        backend::BackendClient other(server.baseUrl(), server.publishableKey());
        run(other.auth().signInWithPassword(kEmail, kPassword));
        run(other.auth().signOut(backend::SignOutScope::Global));
    }
};

} // namespace

class SessionTruthTest : public QObject {
    Q_OBJECT

private slots:
    // However the backend ends the session, the app is signed out at once, says so once, and a
    // later sign-in takes the notice away.
    void sessionEndedElsewhere_data()
    {
        QTest::addColumn<QString>("noticedBy");
        QTest::newRow("a refresh") << QStringLiteral("refresh");
        QTest::newRow("a read of the user") << QStringLiteral("user");
        QTest::newRow("a rejected request") << QStringLiteral("request");
    }

    void sessionEndedElsewhere()
    {
        QFETCH(QString, noticedBy);
        ProxiedAccounts f;
        f.createUser(kEmail, kPassword, profile());
        AuthViewModel vm(*f.service);
        run(vm.bootstrap());
        run(vm.signIn(kEmail, kPassword));
        QCOMPARE(vm.phase(), Phase::SignedIn);
        QVERIFY(vm.profileID());
        QSignalSpy phase(&vm, &AuthViewModel::phaseChanged);
        QSignalSpy profileID(&vm, &AuthViewModel::profileIDChanged);
        QSignalSpy notice(&vm, &AuthViewModel::sessionEndedNoticeChanged);

        f.signOutEverywhereElse();
        if (noticedBy == QLatin1String("refresh")) {
            QVERIFY(test::failureOf(f.client->auth().refreshSession()));
        } else if (noticedBy == QLatin1String("user")) {
            QVERIFY(test::failureOf(f.service->linkedAccounts()));
        } else {
            // The server holds the token for expired: the refresh the request asks for is refused.
            f.proxy.setRule([](const FaultProxy::Request &request) {
                if (request.path.startsWith(QLatin1String("/rest/v1/tracks")))
                    return FaultProxy::Fault::answer(401, "application/json", R"({"code":"PGRST303","message":"JWT expired"})");
                return FaultProxy::Fault::pass();
            });
            QVERIFY(test::failureOf(f.client->from(QStringLiteral("tracks")).select(QStringLiteral("id")).execute()));
        }

        QCOMPARE(vm.phase(), Phase::SignedOut);
        QCOMPARE(phase.size(), 1);
        QCOMPARE(profileID.size(), 1);
        QVERIFY(!vm.email() && !vm.profileID() && !vm.avatarGradient() && !vm.displayName() && !vm.handle());
        QCOMPARE(vm.sessionEndedNotice(), OptText(QStringLiteral("セッションが終了しました。もう一度ログインしてください。")));
        QCOMPARE(vm.property("sessionEndedNotice").toString(), AuthViewModel::sessionEndedText());
        QCOMPARE(notice.size(), 1);
        QVERIFY(!f.client->auth().currentSession());

        // Once: nothing that follows says it again.
        QVERIFY(test::failureOf(f.client->auth().refreshSession()));
        run(vm.signOut());
        QCOMPARE(phase.size(), 1);
        QCOMPARE(notice.size(), 1);

        // The next sign-in takes the notice away.
        run(vm.signIn(kEmail, kPassword));
        QCOMPARE(vm.phase(), Phase::SignedIn);
        QCOMPARE(vm.sessionEndedNotice(), OptText());
    }

    void ownSignOutAndDismissal()
    {
        ProxiedAccounts f;
        f.createUser(kEmail, kPassword, profile());
        AuthViewModel vm(*f.service);
        run(vm.signIn(kEmail, kPassword));
        QSignalSpy notice(&vm, &AuthViewModel::sessionEndedNoticeChanged);
        run(vm.signOut());
        QCOMPARE(vm.phase(), Phase::SignedOut);
        QCOMPARE(notice.size(), 0);

        run(vm.signIn(kEmail, kPassword));
        f.signOutEverywhereElse();
        QVERIFY(test::failureOf(f.client->auth().refreshSession()));
        QVERIFY(vm.sessionEndedNotice());
        vm.dismissSessionEndedNotice();
        QCOMPARE(vm.sessionEndedNotice(), OptText());
        QCOMPARE(vm.phase(), Phase::SignedOut);
    }

    // Started while the backend is down, the app is signed in without a profile; once the backend
    // answers again the profile is read without anyone asking, and announced once.
    void profileArrivesWhenTheBackendReturns_data()
    {
        QTest::addColumn<QString>("outage");
        QTest::newRow("backend down") << QStringLiteral("down");
        QTest::newRow("a gateway's page") << QStringLiteral("gateway");
    }

    void profileArrivesWhenTheBackendReturns()
    {
        QFETCH(QString, outage);
        ProxiedAccounts f;
        f.createUser(kEmail, kPassword, profile());
        run(f.service->signIn(kEmail, kPassword));
        f.repoint();
        if (outage == QLatin1String("down")) {
            f.proxy.setDown(true);
        } else {
            f.proxy.setRule([](const FaultProxy::Request &request) {
                if (request.path.startsWith(QLatin1String("/rest/v1/")))
                    return FaultProxy::Fault::answer(502, "text/html", "<html><body>Bad Gateway</body></html>");
                return FaultProxy::Fault::pass();
            });
        }
        AuthViewModel vm(*f.service);
        vm.setProfileRetryDelays(150ms, 600ms);
        run(vm.bootstrap());
        QCOMPARE(vm.phase(), Phase::SignedIn);
        QCOMPARE(vm.email(), OptText(kEmail));
        QVERIFY(!vm.profileID());
        QSignalSpy profileID(&vm, &AuthViewModel::profileIDChanged);

        // Still out: the reads go on, further and further apart, and change nothing.
        QTest::qWait(1000);
        QVERIFY(!vm.profileID());
        QCOMPARE(profileID.size(), 0);

        f.proxy.setDown(false);
        f.proxy.setRule({});
        QTRY_VERIFY_WITH_TIMEOUT(vm.profileID().has_value(), kWaitMs);
        QCOMPARE(profileID.size(), 1);
        QCOMPARE(vm.displayName(), OptText(QStringLiteral("凛")));
        QCOMPARE(vm.handle(), OptText(QStringLiteral("rin")));
        QCOMPARE(vm.phase(), Phase::SignedIn);

        // Known now: nobody reads it again.
        const int reads = f.proxy.count("GET", QStringLiteral("/rest/v1/profiles"));
        QTest::qWait(1500);
        QCOMPARE(f.proxy.count("GET", QStringLiteral("/rest/v1/profiles")), reads);
    }

    // A screen's reload reaches the backend: the missing profile is read then, not after the
    // running pause.
    void backendReachedAgainReadsTheProfileAtOnce()
    {
        ProxiedAccounts f;
        f.createUser(kEmail, kPassword, profile());
        run(f.service->signIn(kEmail, kPassword));
        f.repoint();
        f.proxy.setDown(true);
        AuthViewModel vm(*f.service);
        vm.setProfileRetryDelays(60s, 60s);
        run(vm.bootstrap());
        QVERIFY(!vm.profileID());
        QTest::qWait(1100);   // reads stay a second apart

        f.proxy.setDown(false);
        run(f.client->from(QStringLiteral("tracks")).select(QStringLiteral("id")).limit(1).execute());
        QTRY_VERIFY_WITH_TIMEOUT(vm.profileID().has_value(), kWaitMs);
    }

    // A read of the missing profile that answers while the sign-out is under way signs nobody in
    // again: it ends before the sign-out starts, and the profile never shows.
    void signOutEndsTheProfileReadFirst()
    {
        ProxiedAccounts f;
        f.createUser(kEmail, kPassword, profile());
        run(f.service->signIn(kEmail, kPassword));
        f.repoint();
        f.proxy.setRule([](const FaultProxy::Request &request) {
            if (request.path.startsWith(QLatin1String("/rest/v1/profiles")))
                return FaultProxy::Fault::answer(502, "text/html", "<html><body>Bad Gateway</body></html>");
            return FaultProxy::Fault::pass();
        });
        AuthViewModel vm(*f.service);
        vm.setProfileRetryDelays(100ms, 100ms);
        run(vm.bootstrap());
        QCOMPARE(vm.phase(), Phase::SignedIn);
        QVERIFY(!vm.profileID());

        // The next read reaches the backend, whose answer takes its time; so does the logout's.
        f.server.holdReplies([](const localbackend::RecordedRequest &request) {
            return request.path == QLatin1String("/rest/v1/profiles");
        });
        localbackend::Reply slowLogout;
        slowLogout.status = 204;
        slowLogout.delayMs = 500;
        f.server.route(QStringLiteral("POST"), QStringLiteral("/auth/v1/logout"), slowLogout);
        f.proxy.setRule({});
        QTRY_COMPARE_WITH_TIMEOUT(f.server.heldReplyCount(), 1, kWaitMs);
        QSignalSpy profileID(&vm, &AuthViewModel::profileIDChanged);
        vm.startSignOut();
        QTRY_COMPARE_WITH_TIMEOUT(f.server.requests(QStringLiteral("POST"), QStringLiteral("/auth/v1/logout")).size(),
                                  qsizetype(1), kWaitMs);
        // The profile's answer comes back while the logout still waits for its own.
        f.server.releaseHeldReplies();

        QTRY_COMPARE_WITH_TIMEOUT(vm.phase(), Phase::SignedOut, kWaitMs);
        QCOMPARE(profileID.size(), 0);
        QVERIFY(!vm.profileID() && !vm.displayName() && !vm.email());
    }

    // A user without a "profiles" row is read once more and then left alone.
    void userWithoutProfileIsNotReadForever()
    {
        ProxiedAccounts f;
        f.createUser(kEmail, kPassword);
        AuthViewModel vm(*f.service);
        vm.setProfileRetryDelays(100ms, 100ms);
        run(vm.signIn(kEmail, kPassword));
        QVERIFY(!vm.profileID());
        QTRY_COMPARE_WITH_TIMEOUT(f.proxy.count("GET", QStringLiteral("/rest/v1/profiles")), 2, kWaitMs);
        QTest::qWait(600);
        QCOMPARE(f.proxy.count("GET", QStringLiteral("/rest/v1/profiles")), 2);
        QCOMPARE(vm.phase(), Phase::SignedIn);
    }

    // The refresh reaches the server, which rotates the token, but its reply is lost. The user
    // stays signed in: a reply lost before its first byte the network layer sends again at once
    // (the server's reuse interval answers it); one that breaks off reaches the client, whose
    // requests meanwhile go out with the token there is (a refused one shows the sign-in text,
    // not the server's English) and whose retry, after a pause, gets the session's tokens.
    void lostRefreshReplyKeepsTheSession_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::newRow("lost before its first byte") << false;
        QTest::newRow("broken off") << true;
    }

    void lostRefreshReplyKeepsTheSession()
    {
        QFETCH(bool, cut);
        ProxiedAccounts f;
        f.server.setAccessTokenLifetime(4);
        f.createUser(kEmail, kPassword, profile());
        f.server.tables().insert(QStringLiteral("tracks"), QJsonObject{{"id", 1}, {"title", "雨の街角"}, {"is_public", true}});
        AuthViewModel vm(*f.service);
        run(vm.signIn(kEmail, kPassword));
        const QString refreshToken = f.client->auth().currentSession()->refreshToken;
        int lost = 0;
        f.proxy.setRule([&lost, cut](const FaultProxy::Request &request) {
            if (isRefresh(request) && lost++ == 0)
                return cut ? FaultProxy::Fault::cutReply() : FaultProxy::Fault::dropReply();
            return FaultProxy::Fault::pass();
        });
        QTest::qWait(4100);   // the access token has expired
        const auto refreshes = [&f] {
            int n = 0;
            for (const auto &request : f.proxy.requests())
                n += isRefresh(request) ? 1 : 0;
            return n;
        };

        const auto read = [&f] { return f.client->from(QStringLiteral("tracks")).select(QStringLiteral("id")).limit(1).execute(); };
        const std::exception_ptr refused = test::failureOf(read());
        QCOMPARE(vm.phase(), Phase::SignedIn);
        QVERIFY(f.client->auth().currentSession());
        if (cut) {
            QVERIFY(refused);
            QCOMPARE(userFacingMessage(refused), QStringLiteral("ログインが必要です"));
            // No burst: neither the request nor its rejection sent the same token again.
            QCOMPARE(refreshes(), 1);
            QCOMPARE(f.client->auth().currentSession()->refreshToken, refreshToken);
        } else {
            QVERIFY(!refused);
            QCOMPARE(refreshes(), 2);
        }

        run(f.client->auth().refreshSession());
        QCOMPARE(vm.phase(), Phase::SignedIn);
        QVERIFY(vm.profileID());
        QCOMPARE(vm.sessionEndedNotice(), OptText());
        QVERIFY(f.client->auth().currentSession()->refreshToken != refreshToken);
        QCOMPARE(run(read()).size(), 1);
    }
};

QTEST_GUILESS_MAIN(SessionTruthTest)
#include "tst_sessiontruth.moc"
