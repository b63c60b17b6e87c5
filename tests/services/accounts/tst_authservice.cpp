// AuthService against the local backend and the real keychain: password sign-in with the profile
// read, restore after a restart, the browser flow (PKCE) through the single-instance hand-off of a
// second kestro process, the open-URL rules, competing flows, and identity link and unlink.

#include "AccountsFixture.h"

#include "backend/auth/AuthClient.h"
#include "backend/auth/Pkce.h"
#include "base/ErrorHelpers.h"
#include "platform/instance/SingleInstance.h"
#include "services/accounts/AuthService.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace kestro;
using kestro::test::AccountsFixture;
using kestro::test::failureOf;
using kestro::test::kWaitMs;
using kestro::test::run;
using kestro::test::start;

using OptText = std::optional<QString>;

namespace {

// Email shared by the tests in this file.
const QString kEmail = QStringLiteral("mio@example.com");
// The leading and trailing spaces make the body check in the first test show that the password is
// sent untrimmed.
const QString kPassword = QStringLiteral("  secret pass ");

// Builds a profiles row that always has handle and avatar_gradient. An empty id leaves "id" out;
// for example, profileRow(QString()) has no id. display_name defaults to "Mio", is written as JSON
// null when given QJsonValue::Null, and is left out only when given an undefined value.
QJsonObject profileRow(const QString &id, const QJsonValue &displayName = QStringLiteral("Mio"))
{
    QJsonObject row{{QStringLiteral("handle"), QStringLiteral("mio")},
                    {QStringLiteral("avatar_gradient"), QStringLiteral("#FF6952,#6E8BFF")}};
    if (!id.isEmpty())
        row.insert(QStringLiteral("id"), id);
    if (!displayName.isUndefined())
        row.insert(QStringLiteral("display_name"), displayName);
    return row;
}

// Fully decoded, so percent-encoded values compare as plain text. A missing name yields an empty
// string.
QString queryValue(const QUrl &url, const QString &name)
{
    return QUrlQuery(url).queryItemValue(name, QUrl::FullyDecoded);
}

// Names in query order with duplicates kept; used to test presence without caring about values.
QStringList queryNames(const QUrl &url)
{
    QStringList names;
    for (const auto &item : QUrlQuery(url).queryItems())
        names.append(item.first);
    return names;
}

// Log lines of the "Auth" category, captured for the checks that nothing secret is written.
QStringList g_authLog;
// The handler that was active before captureAuthLog. It is kept both to forward to and to restore
// at the end of the run.
QtMessageHandler g_previousHandler = nullptr;

// Records only messages whose category is exactly "kestro.auth", then forwards every message to
// the previous handler. That keeps normal output and that handler's own checks, such as the
// ignoreMessage expectation, working.
void captureAuthLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QByteArray(context.category) == "kestro.auth")
        g_authLog.append(message);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// A null failure counts as not cancelled, so a flow that succeeded fails this check.
bool isCancelled(std::exception_ptr failure)
{
    return failure && isCancellationError(failure);
}

// Empty text for a null failure, so comparing against an expected message fails cleanly when the
// call succeeded.
QString messageOf(std::exception_ptr failure)
{
    return failure ? userFacingMessage(failure) : QString();
}

} // namespace

// Each test builds its own AccountsFixture. Every fixture has its own server and keychain service
// name, so nothing carries over between tests.
class AuthServiceTest : public QObject {
    Q_OBJECT

private slots:
    // Turns on info level for kestro.auth, without which the OAuth info lines would never reach
    // the capture handler. The handler is installed once for the whole run.
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("kestro.auth.info=true"));
        g_previousHandler = qInstallMessageHandler(captureAuthLog);
    }

    // Cleared per test, so the exact log comparison in the PKCE test sees only that test's lines.
    void init() { g_authLog.clear(); }

    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }

    // ---- password sign-in and restore ---------------------------------------------------------

    void passwordSignInReadsProfileAndKeepsSessionInKeychain()
    {
        // A fresh keychain service name, so no stored session from elsewhere is read back.
        AccountsFixture f;
        const QString profileId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString userId = f.createUser(kEmail, kPassword, profileRow(profileId));

        const AuthSession session = run(f.service->signIn(kEmail, kPassword));
        QCOMPARE(session.userID, QUuid::fromString(userId));
        QCOMPARE(session.email, OptText(kEmail));
        QCOMPARE(session.profileID, std::optional<QUuid>(QUuid::fromString(profileId)));
        QCOMPARE(session.displayName, OptText(QStringLiteral("Mio")));
        QCOMPARE(session.handle, OptText(QStringLiteral("mio")));
        QCOMPARE(session.avatarGradient, OptText(QStringLiteral("#FF6952,#6E8BFF")));

        // The password goes out exactly as typed; the profile is one row by "user_id".
        const auto grant = f.server.requests(QStringLiteral("POST"), QStringLiteral("/auth/v1/token")).last();
        // The sign-in used the password grant, which is passed in the query, not the body.
        QCOMPARE(grant.queryValue(QStringLiteral("grant_type")), QStringLiteral("password"));
        QCOMPARE(QJsonDocument::fromJson(grant.body)[QStringLiteral("password")].toString(), kPassword);
        const auto read = f.server.requests(QStringLiteral("GET"), QStringLiteral("/rest/v1/profiles")).last();
        // The profile read asks for exactly these four columns, filtered on user_id with eq., and
        // at most one row.
        QCOMPARE(read.queryValue(QStringLiteral("select")), QStringLiteral("id,display_name,handle,avatar_gradient"));
        QCOMPARE(read.queryValue(QStringLiteral("user_id")), QStringLiteral("eq.") + userId);
        QCOMPARE(read.queryValue(QStringLiteral("limit")), QStringLiteral("1"));

        // Read through a second storage object, so this shows the session really reached the
        // keychain rather than living only in the client.
        const OptText stored = f.keychainValue();
        QVERIFY(stored.has_value());
        QVERIFY(stored->contains(f.client->auth().currentSession()->accessToken));
    }

    // Two cases: a token valid for 3600 s needs no refresh on restore; a 1 s token has expired by
    // then and must be refreshed exactly once.
    void restoreAfterRestart_data()
    {
        QTest::addColumn<int>("lifetimeSeconds");
        QTest::addColumn<bool>("expectRefresh");
        QTest::newRow("fresh session") << 3600 << false;
        QTest::newRow("expired session is refreshed") << 1 << true;
    }

    void restoreAfterRestart()
    {
        QFETCH(int, lifetimeSeconds);
        QFETCH(bool, expectRefresh);
        AccountsFixture f;
        // Set before sign-in so that the first token carries this lifetime.
        f.server.setAccessTokenLifetime(lifetimeSeconds);
        f.createUser(kEmail, kPassword, profileRow(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        const AuthSession signedIn = run(f.service->signIn(kEmail, kPassword));
        const QString firstToken = f.client->auth().currentSession()->accessToken;

        // Simulates an app restart: new storage, client and service over the same keychain service
        // name.
        f.rebuild();
        if (expectRefresh) {
            // 1200 ms is past the 1 s lifetime, so the stored token is stale when restore runs.
            QTest::qWait(1200);
            // The renewed token must outlive the profile read after it, or that read renews again.
            f.server.setAccessTokenLifetime(3600);
        }
        // Only requests made by the restore itself are counted below.
        f.server.clearRequests();
        const std::optional<AuthSession> restored = run(f.service->currentSession());
        QVERIFY(restored.has_value());
        // The restored session, profile fields included, equals the one from sign-in.
        QCOMPARE(*restored, signedIn);
        const auto refreshes = f.server.requests(QStringLiteral("POST"), QStringLiteral("/auth/v1/token"));
        // Token POSTs made during restore: 1 in the expired case, 0 in the fresh one.
        QCOMPARE(refreshes.size(), expectRefresh ? 1 : 0);
        if (expectRefresh) {
            QCOMPARE(refreshes.first().queryValue(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
            QVERIFY(f.client->auth().currentSession()->accessToken != firstToken);
        }
    }

    // A new keychain service name has nothing stored, so restore yields no session and raises no
    // error.
    void nothingStoredRestoresNone()
    {
        AccountsFixture f;
        QCOMPARE(run(f.service->currentSession()), std::optional<AuthSession>());
    }

    void profileRowShapes_data()
    {
        // An empty row means no route is installed and the user simply has no profiles row.
        QTest::addColumn<QJsonObject>("row");           // empty: no row
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<bool>("hasProfile");
        QTest::addColumn<OptText>("displayName");
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QTest::newRow("no row") << QJsonObject() << false << false << OptText();
        // A null display_name still leaves a profile: id, handle and gradient are kept, and only
        // displayName is absent.
        QTest::newRow("null display name keeps the rest")
            << profileRow(id, QJsonValue::Null) << false << true << OptText();
        // A missing id, or one that does not parse as a UUID, drops every profile field, not just
        // the id.
        QTest::newRow("id missing") << profileRow(QString()) << false << false << OptText();
        QTest::newRow("id not a uuid") << profileRow(QStringLiteral("not-a-uuid")) << false << false << OptText();
        // A failed read (HTTP 500) still yields a signed-in session, just without profile fields.
        QTest::newRow("read fails") << profileRow(id) << true << false << OptText();
    }

    void profileRowShapes()
    {
        QFETCH(QJsonObject, row);
        QFETCH(bool, readFails);
        QFETCH(bool, hasProfile);
        QFETCH(OptText, displayName);
        AccountsFixture f;
        f.createUser(kEmail, kPassword);
        // The route replaces the table's answer, so rows the real table would refuse can still be
        // served.
        if (!row.isEmpty()) {
            // Served as the table would, whatever its id looks like.
            f.server.route(QStringLiteral("GET"), QStringLiteral("/rest/v1/profiles"),
                           readFails ? localbackend::Reply::error(500, {{QStringLiteral("message"), QStringLiteral("boom")}})
                                     : localbackend::Reply::json(QJsonArray{row}));
        }
        // The first pass signs in; the second restores on the same service. Both paths must map
        // the row identically.
        for (bool restore : {false, true}) {
            const AuthSession session = restore ? *run(f.service->currentSession()) : run(f.service->signIn(kEmail, kPassword));
            QCOMPARE(session.email, OptText(kEmail));
            QCOMPARE(session.profileID.has_value(), hasProfile);
            QCOMPARE(session.handle.has_value(), hasProfile);
            QCOMPARE(session.avatarGradient.has_value(), hasProfile);
            QCOMPARE(session.displayName, displayName);
        }
    }

    void wrongPasswordFailsAndStoresNothing()
    {
        AccountsFixture f;
        f.createUser(kEmail, kPassword);
        // failureOf yields the exception the task ended with, or null if it succeeded.
        const std::exception_ptr failure = failureOf(f.service->signIn(kEmail, QStringLiteral("wrong")));
        QVERIFY(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const BackendError &e) {
            // The backend's error code is passed through unchanged in BackendError.
            QCOMPARE(e.code(), QStringLiteral("invalid_credentials"));
        } catch (...) {
            QFAIL("not the backend's error");
        }
        // A failed sign-in writes nothing to the keychain and leaves the client without a session.
        QCOMPARE(f.keychainValue(), OptText());
        QVERIFY(!f.client->auth().currentSession());
    }

    // ---- the browser flow ---------------------------------------------------------------------

    // The way a real callback travels: the browser hands the URL to the desktop, which starts a
    // second kestro with it; that process gives it to this one over the user's local socket.
    void pkceRoundTripThroughSecondKestroProcess()
    {
        // A private runtime directory, so the single-instance socket cannot meet a kestro that is
        // already running for this user.
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        // The variable is swapped only around constructing SingleInstance, then restored. The
        // second process receives the same directory explicitly below, so both look in one place.
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        SingleInstance instance;
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        // With a new empty directory this process must become the primary instance.
        QCOMPARE(instance.claim({}), SingleInstance::Outcome::Primary);
        // As main connects it.
        QObject::connect(&instance, &SingleInstance::urlReceived, QCoreApplication::instance(), &AuthService::handleOpenURL);

        AccountsFixture f;
        const QString userId = f.server.createUser(kEmail, kPassword);
        f.addIdentity(userId, QStringLiteral("google"));
        // The flow runs in the background while the test drives the browser and the second
        // process.
        auto signingIn = start(f.service->signInWithOAuth(AuthOAuthProvider::Google));
        QTRY_COMPARE_WITH_TIMEOUT(f.opened.size(), 1, kWaitMs);
        const QUrl page = f.opened.first();
        QCOMPARE(page.path(), QStringLiteral("/auth/v1/authorize"));
        // The redirect sent to the authorize page is the app's custom-scheme callback.
        QCOMPARE(queryValue(page, QStringLiteral("redirect_to")), QStringLiteral("com.orbem.kestro.mac://auth/callback"));

        // The browser already carries the provider cookie from addIdentity. The provider page
        // therefore answers with a redirect whose Location is the callback carrying the code.
        const QUrl callback = f.follow(page);
        const QString code = queryValue(callback, QStringLiteral("code"));
        QVERIFY(!code.isEmpty());
        QString shouted = QString::fromUtf8(callback.toEncoded());
        shouted.replace(0, shouted.indexOf(QLatin1Char(':')), QStringLiteral("COM.ORBEM.KESTRO.MAC"));
        QVERIFY(shouted.startsWith(QLatin1String("COM.ORBEM.KESTRO.MAC://auth/callback?code=")));

        // Starts the app binary with the URL as its argument, as the desktop would. Output is
        // forwarded so its errors show in the test log.
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        second.setProcessEnvironment(environment);
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QStringLiteral(KESTRO_APP_BINARY), {shouted});
        QVERIFY(second.waitForStarted(kWaitMs));
        // The second process must hand the URL over and exit by itself with status 0.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, kWaitMs);
        QCOMPARE(second.exitCode(), 0);

        // The flow in this process completes only through the URL relayed by the second process.
        QTRY_VERIFY_WITH_TIMEOUT(signingIn.done(), kWaitMs);
        QVERIFY2(!signingIn.failure(), qPrintable(test::describe(signingIn.failure())));
        QCOMPARE(signingIn.state->value->userID, QUuid::fromString(userId));

        // The exchange carried the verifier whose challenge the authorize page was given.
        const auto grant = f.server.requests(QStringLiteral("POST"), QStringLiteral("/auth/v1/token")).last();
        QCOMPARE(grant.queryValue(QStringLiteral("grant_type")), QStringLiteral("pkce"));
        const QJsonObject body = QJsonDocument::fromJson(grant.body).object();
        QCOMPARE(body.value(QStringLiteral("auth_code")).toString(), code);
        // Hashing the verifier sent at exchange must reproduce the challenge that the authorize
        // page was given, proving both came from one PKCE pair.
        QCOMPARE(backend::Pkce::challengeFor(body.value(QStringLiteral("code_verifier")).toString()),
                 queryValue(page, QStringLiteral("code_challenge")));
        QVERIFY(f.keychainValue().has_value());

        // The log names the scheme and nothing of the callback.
        QCOMPARE(g_authLog,
                 (QStringList{QStringLiteral("OAuth: started ASWebAuthenticationSession (scheme=com.orbem.kestro.mac)"),
                              QStringLiteral("OAuth: received callback URL via openURL")}));

        // The same URL again, now that nothing waits: ignored.
        QVERIFY(!AuthService::handleOpenURL(QUrl(shouted)));
    }

    // Every row has the right query (code=x) but differs from the registered callback in exactly
    // one part of the address.
    void openedUrlsThatCompleteNothing_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("another scheme") << QStringLiteral("https://auth/callback?code=x");
        QTest::newRow("a scheme that only starts alike") << QStringLiteral("com.orbem.kestro.macx://auth/callback?code=x");
        QTest::newRow("no scheme") << QStringLiteral("auth/callback?code=x");
        // The right scheme is not enough: only the registered address completes a flow.
        QTest::newRow("another host") << QStringLiteral("com.orbem.kestro.mac://evil/callback?code=x");
        QTest::newRow("another path") << QStringLiteral("com.orbem.kestro.mac://auth/other?code=x");
        QTest::newRow("a longer path") << QStringLiteral("com.orbem.kestro.mac://auth/callback/more?code=x");
        QTest::newRow("a path with dot segments") << QStringLiteral("com.orbem.kestro.mac://auth/x/../callback?code=x");
        QTest::newRow("user info") << QStringLiteral("com.orbem.kestro.mac://me@auth/callback?code=x");
        QTest::newRow("a port") << QStringLiteral("com.orbem.kestro.mac://auth:8080/callback?code=x");
        QTest::newRow("the scheme alone") << QStringLiteral("com.orbem.kestro.mac:?code=x");
    }

    // The first check runs before any flow exists, so a callback-shaped URL with nothing waiting
    // is refused.
    void openedUrlsThatCompleteNothing()
    {
        QFETCH(QString, url);
        // Nothing waits at all.
        QVERIFY(!AuthService::handleOpenURL(QUrl(QStringLiteral("com.orbem.kestro.mac://auth/callback?code=x"))));

        AccountsFixture f;
        const QString userId = f.server.createUser(kEmail, kPassword);
        f.addIdentity(userId, QStringLiteral("apple"));
        auto signingIn = start(f.service->signInWithOAuth(AuthOAuthProvider::Apple));
        QTRY_COMPARE_WITH_TIMEOUT(f.opened.size(), 1, kWaitMs);
        // Token POSTs so far; the count must not grow when a wrong URL is offered.
        const int exchanges = f.server.requests(QStringLiteral("POST"), QStringLiteral("/auth/v1/token")).size();
        QVERIFY(!AuthService::handleOpenURL(QUrl(url)));
        // Time for a wrongly accepted URL to start an exchange before the count is checked.
        QTest::qWait(50);
        QVERIFY(!signingIn.done());
        QCOMPARE(f.server.requests(QStringLiteral("POST"), QStringLiteral("/auth/v1/token")).size(), exchanges);

        // The flow kept waiting: its own callback still signs in.
        QVERIFY(AuthService::handleOpenURL(f.follow(f.opened.first())));
        // The real callback is still accepted afterwards, so the rejected URL neither ended nor
        // replaced the waiting flow.
        QTRY_VERIFY_WITH_TIMEOUT(signingIn.done(), kWaitMs);
        QVERIFY2(!signingIn.failure(), qPrintable(test::describe(signingIn.failure())));
        QCOMPARE(signingIn.state->value->userID, QUuid::fromString(userId));
        // A completed flow no longer counts as active.
        QVERIFY(!f.service->hasActiveOAuthFlow());
    }

    // Anyone can open a URL at the callback address; what it says is never shown.
    void callbackErrorsShowTheFixedText_data()
    {
        // Query or fragment texts that carry an error, a description, or simply no code.
        QTest::addColumn<QString>("query");
        QTest::newRow("error and description") << QStringLiteral("error=access_denied&error_description=Call%20+81-0000");
        QTest::newRow("description only") << QStringLiteral("error_description=%3Cb%3Eyour%20account%20is%20locked%3C/b%3E");
        QTest::newRow("in the fragment") << QStringLiteral("#error=server_error&error_description=visit%20evil.example");
        QTest::newRow("no code") << QStringLiteral("state=1");
    }
    void callbackErrorsShowTheFixedText()
    {
        QFETCH(QString, query);
        AccountsFixture f;
        auto signingIn = start(f.service->signInWithOAuth(AuthOAuthProvider::Google));
        QTRY_COMPARE_WITH_TIMEOUT(f.opened.size(), 1, kWaitMs);
        // Rows that start with '#' are fragments and need no '?'.
        const QString separator = query.startsWith(QLatin1Char('#')) ? QString() : QStringLiteral("?");
        // handleOpenURL returns true because the address is the registered callback; the flow
        // still ends with a failure.
        QVERIFY(AuthService::handleOpenURL(QUrl(QStringLiteral("com.orbem.kestro.mac://auth/callback") + separator + query)));
        QTRY_VERIFY_WITH_TIMEOUT(signingIn.done(), kWaitMs);
        // The user-facing message is the same fixed text for every row, whatever the URL said.
        QCOMPARE(userFacingMessage(signingIn.failure()), QStringLiteral("ログインのコールバックを受け取れませんでした"));
        // The exception text also leaves out what the URL carried, checked here by the "evil" host
        // named in one description.
        QVERIFY(!test::describe(signingIn.failure()).contains(QStringLiteral("evil")));
    }

    // Google adds access_type and prompt in this order, Apple adds neither, and linking sends the
    // same extras as sign-in.
    void authorizeParameters_data()
    {
        QTest::addColumn<int>("provider");
        QTest::addColumn<bool>("linking");
        QTest::addColumn<QStringList>("extra");   // name=value, in order
        const QStringList google{QStringLiteral("access_type=offline"), QStringLiteral("prompt=select_account")};
        QTest::newRow("google sign-in") << int(AuthOAuthProvider::Google) << false << google;
        QTest::newRow("apple sign-in") << int(AuthOAuthProvider::Apple) << false << QStringList();
        QTest::newRow("google link") << int(AuthOAuthProvider::Google) << true << google;
        QTest::newRow("apple link") << int(AuthOAuthProvider::Apple) << true << QStringList();
    }

    void authorizeParameters()
    {
        QFETCH(int, provider);
        QFETCH(bool, linking);
        QFETCH(QStringList, extra);
        AccountsFixture f;
        f.createUser(kEmail, kPassword);
        // A session exists first because linking works on the signed-in user.
        run(f.service->signIn(kEmail, kPassword));
        const auto which = AuthOAuthProvider(provider);

        QUrl asked;
        std::optional<test::Started<bool>> linkingTask;
        std::optional<test::Started<AuthSession>> signingIn;
        if (linking) {
            // When linking, the page address comes from the server. The test instead reads the
            // query the client sent to the identities authorize endpoint, behind a placeholder
            // host so QUrl can parse it.
            linkingTask.emplace(start(f.service->linkIdentity(which)));
            QTRY_COMPARE_WITH_TIMEOUT(f.opened.size(), 1, kWaitMs);
            const auto requests = f.server.requests(QStringLiteral("GET"), QStringLiteral("/auth/v1/user/identities/authorize"));
            QCOMPARE(requests.size(), 1);
            asked = QUrl(QStringLiteral("http://x/?") + requests.first().rawQuery);
        } else {
            signingIn.emplace(start(f.service->signInWithOAuth(which)));
            QTRY_COMPARE_WITH_TIMEOUT(f.opened.size(), 1, kWaitMs);
            // When signing in, the opened page itself is the authorize URL.
            asked = f.opened.first();
        }
        QCOMPARE(queryValue(asked, QStringLiteral("provider")), rawValue(which));
        QVERIFY(!queryNames(asked).contains(QStringLiteral("scopes")));
        QStringList found;
        // Collects the two names in a fixed order, so the comparison also checks their values.
        for (const QString &name : {QStringLiteral("access_type"), QStringLiteral("prompt")}) {
            if (queryNames(asked).contains(name))
                found.append(name + QLatin1Char('=') + queryValue(asked, name));
        }
        QCOMPARE(found, extra);
        // The challenge method is sent in lowercase as "s256".
        QCOMPARE(queryValue(asked, QStringLiteral("code_challenge_method")), QStringLiteral("s256"));
        // Cancelling and waiting for the task keeps a flow from outliving the fixture it uses.
        f.service->cancelActiveOAuthFlow();
        if (linkingTask)
            QTRY_VERIFY_WITH_TIMEOUT(linkingTask->done(), kWaitMs);
        if (signingIn)
            QTRY_VERIFY_WITH_TIMEOUT(signingIn->done(), kWaitMs);
    }

    // Only an Apple identity is added because only the second flow, for Apple, is carried through
    // to the end.
    void secondFlowCancelsTheFirst()
    {
        AccountsFixture f;
        const QString userId = f.server.createUser(kEmail, kPassword);
        f.addIdentity(userId, QStringLiteral("apple"));
        auto first = start(f.service->signInWithOAuth(AuthOAuthProvider::Google));
        QTRY_COMPARE_WITH_TIMEOUT(f.opened.size(), 1, kWaitMs);
        auto second = start(f.service->signInWithOAuth(AuthOAuthProvider::Apple));
        // Starting the second flow ends the first with a cancellation before the second page
        // opens.
        QTRY_VERIFY_WITH_TIMEOUT(first.done(), kWaitMs);
        QVERIFY(isCancelled(first.failure()));
        QTRY_COMPARE_WITH_TIMEOUT(f.opened.size(), 2, kWaitMs);

        // The last opened page is the second flow's, and its callback completes that flow.
        QVERIFY(AuthService::handleOpenURL(f.follow(f.opened.last())));
        QTRY_VERIFY_WITH_TIMEOUT(second.done(), kWaitMs);
        QVERIFY2(!second.failure(), qPrintable(test::describe(second.failure())));
        QCOMPARE(second.state->value->userID, QUuid::fromString(userId));
        QVERIFY(!f.service->hasActiveOAuthFlow());
    }

    // An older flow that ends after a newer one registered must leave the newer one's callback.
    void olderFlowEndingKeepsNewerCallback()
    {
        // The older flow runs in a separate service and client. handleOpenURL is static, so both
        // services share the one callback route that the test checks.
        AccountsFixture f;
        const QString userId = f.server.createUser(kEmail, kPassword);
        f.addIdentity(userId, QStringLiteral("google"));
        backend::BackendClient otherClient(f.server.baseUrl(), f.server.publishableKey());
        AuthService other(otherClient);
        QList<QUrl> otherOpened;
        other.setBrowserOpener([&](const QUrl &url) {
            otherOpened.append(url);
            return true;
        });

        auto older = start(other.signInWithOAuth(AuthOAuthProvider::Google));
        QTRY_COMPARE_WITH_TIMEOUT(otherOpened.size(), 1, kWaitMs);
        auto newer = start(f.service->signInWithOAuth(AuthOAuthProvider::Google));
        QTRY_COMPARE_WITH_TIMEOUT(f.opened.size(), 1, kWaitMs);

        // The older flow ends after the newer one has registered; the newer callback must still be
        // accepted.
        other.cancelActiveOAuthFlow();
        QTRY_VERIFY_WITH_TIMEOUT(older.done(), kWaitMs);
        QVERIFY(isCancelled(older.failure()));

        QVERIFY(AuthService::handleOpenURL(f.follow(f.opened.first())));
        QTRY_VERIFY_WITH_TIMEOUT(newer.done(), kWaitMs);
        QVERIFY2(!newer.failure(), qPrintable(test::describe(newer.failure())));
    }

    void cancellingTheCallerEndsTheFlow()
    {
        AccountsFixture f;
        CancellationSource caller;
        // The caller's token is passed into the flow, so cancelling it from outside ends the flow.
        auto signingIn = start(f.service->signInWithOAuth(AuthOAuthProvider::Google, caller.token()));
        QTRY_COMPARE_WITH_TIMEOUT(f.opened.size(), 1, kWaitMs);
        caller.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(signingIn.done(), kWaitMs);
        QVERIFY(isCancelled(signingIn.failure()));
        // After the cancel, no flow is waiting, so a late callback is refused.
        QVERIFY(!AuthService::handleOpenURL(QUrl(QStringLiteral("com.orbem.kestro.mac://auth/callback?code=late"))));
    }

    // A caller that gives up once the exchange has answered: the client holds the session by
    // then (keychain, the token on every request), so the caller gets it, not a cancellation
    // that would show nobody signed in.
    void callerGivingUpAfterTheExchangeStillGetsTheSession()
    {
        AccountsFixture f;
        const QString userId =
            f.createUser(kEmail, kPassword, profileRow(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        f.addIdentity(userId, QStringLiteral("google"));
        CancellationSource caller;
        auto signingIn = start(f.service->signInWithOAuth(AuthOAuthProvider::Google, caller.token()));
        QTRY_COMPARE_WITH_TIMEOUT(f.opened.size(), 1, kWaitMs);
        const QUrl callback = f.follow(f.opened.first());
        // Holding the profiles reply stops sign-in right after the token exchange, at the profile
        // read.
        f.server.holdReplies([](const localbackend::RecordedRequest &request) {
            return request.path == QLatin1String("/rest/v1/profiles");
        });
        QVERIFY(AuthService::handleOpenURL(callback));
        // One held reply means the exchange has answered and the profile read is in flight.
        QTRY_COMPARE_WITH_TIMEOUT(f.server.heldReplyCount(), 1, kWaitMs);

        caller.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(signingIn.done(), kWaitMs);
        // Stop holding new replies, then let the held one go so the server does not keep it
        // pending.
        f.server.holdReplies({});
        f.server.releaseHeldReplies();
        QVERIFY2(!signingIn.failure(), qPrintable(test::describe(signingIn.failure())));
        QCOMPARE(signingIn.state->value->userID, QUuid::fromString(userId));
        QCOMPARE(signingIn.state->value->email, OptText(kEmail));
        // The read was called off: no profile fields rather than no session.
        QVERIFY(!signingIn.state->value->profileID);
        // The client holds the exchanged session even though the caller gave up.
        QCOMPARE(f.client->auth().currentSession()->user.id, userId);
        QVERIFY(f.keychainValue().has_value());
    }

    void browserThatCannotOpenFailsTheFlow()
    {
        AccountsFixture f;
        // The opener now returns false, as if no browser could be started.
        f.browserOpens = false;
        // The critical message must appear exactly once, or QTest fails the test.
        QTest::ignoreMessage(QtCriticalMsg, "OAuth: ASWebAuthenticationSession.start() returned false");
        const std::exception_ptr failure = failureOf(f.service->signInWithOAuth(AuthOAuthProvider::Apple));
        QCOMPARE(messageOf(failure), QStringLiteral("ログイン画面を開けませんでした。もう一度お試しください"));
        // A flow whose browser never opened leaves no callback waiting.
        QVERIFY(!AuthService::handleOpenURL(QUrl(QStringLiteral("com.orbem.kestro.mac://auth/callback?code=x"))));
        QVERIFY(!f.service->hasActiveOAuthFlow());
    }

    void redirectWithoutSchemeIsRefused()
    {
        AccountsFixture f;
        // A redirect without a scheme cannot be a custom-scheme callback.
        AuthService broken(*f.client, QUrl(QStringLiteral("auth/callback")));
        QCOMPARE(messageOf(failureOf(broken.signInWithOAuth(AuthOAuthProvider::Google))),
                 QStringLiteral("OAuth のリダイレクト URL が不正です"));
        QCOMPARE(messageOf(failureOf(broken.linkIdentity(AuthOAuthProvider::Apple))),
                 QStringLiteral("OAuth のリダイレクト URL が不正です"));
        // Both refusals happen before any request reaches the server.
        QVERIFY(f.server.requests().isEmpty());
    }

    // ---- identities ---------------------------------------------------------------------------

    void linkThroughTheBrowserThenUnlink()
    {
        AccountsFixture f;
        const QString userId = f.createUser(kEmail, kPassword);
        run(f.service->signIn(kEmail, kPassword));
        // A password user starts with a single "email" identity.
        LinkedAccountsSnapshot before = run(f.service->linkedAccounts());
        QCOMPARE(before.email, OptText(kEmail));
        QCOMPARE(before.identities.size(), 1);
        QCOMPARE(before.identities.first().provider, QStringLiteral("email"));

        auto linking = start(f.service->linkIdentity(AuthOAuthProvider::Apple));
        QTRY_COMPARE_WITH_TIMEOUT(f.opened.size(), 1, kWaitMs);
        QVERIFY(AuthService::handleOpenURL(f.follow(f.opened.first())));
        QTRY_VERIFY_WITH_TIMEOUT(linking.done(), kWaitMs);
        QVERIFY2(!linking.failure(), qPrintable(test::describe(linking.failure())));

        // After linking, the Apple identity is listed next to "email".
        const LinkedAccountsSnapshot linked = run(f.service->linkedAccounts());
        QVERIFY(linked.identity(AuthOAuthProvider::Apple).has_value());
        QCOMPARE(linked.identities.size(), 2);

        // Unlinking deletes by the identity's id without braces, so the DELETE path ends in that
        // id.
        run(f.service->unlinkIdentity(AuthOAuthProvider::Apple));
        const auto deletes = f.server.requests(QStringLiteral("DELETE"), QStringLiteral("/auth/v1/user/identities/"));
        QCOMPARE(deletes.size(), 1);
        QCOMPARE(deletes.first().path,
                 QStringLiteral("/auth/v1/user/identities/") + linked.identity(AuthOAuthProvider::Apple)->id.toString(QUuid::WithoutBraces));
        // After unlinking, the list equals the original, order included.
        QCOMPARE(run(f.service->linkedAccounts()).identities, before.identities);
        Q_UNUSED(userId);
    }

    void unlinkGuards_data()
    {
        // Identities added next to "email". removeEmail then hides "email", leaving the extras as
        // the user's only identities.
        QTest::addColumn<QStringList>("extraIdentities");   // beside "email"
        QTest::addColumn<bool>("removeEmail");
        QTest::addColumn<int>("provider");
        QTest::addColumn<QString>("message");
        // With a single identity, unlinking is refused as the last sign-in method, whether or not
        // the provider matches it.
        QTest::newRow("only identity, another provider")
            << QStringList{QStringLiteral("google")} << true << int(AuthOAuthProvider::Apple)
            << QStringLiteral("最後のログイン方法は解除できません。別の方法を連携してから解除してください。");
        QTest::newRow("only identity, the same provider")
            << QStringList{QStringLiteral("google")} << true << int(AuthOAuthProvider::Google)
            << QStringLiteral("最後のログイン方法は解除できません。別の方法を連携してから解除してください。");
        QTest::newRow("two identities, neither apple")
            << QStringList{QStringLiteral("google")} << false << int(AuthOAuthProvider::Apple)
            << QStringLiteral("Apple の連携情報が見つかりません");
        // An identity stored as "Google" does not match the Google provider, so provider text is
        // compared case-sensitively.
        QTest::newRow("provider text is case-sensitive")
            << QStringList{QStringLiteral("Google")} << false << int(AuthOAuthProvider::Google)
            << QStringLiteral("Google の連携情報が見つかりません");
    }

    void unlinkGuards()
    {
        QFETCH(QStringList, extraIdentities);
        QFETCH(bool, removeEmail);
        QFETCH(int, provider);
        QFETCH(QString, message);
        AccountsFixture f;
        const QString userId = f.createUser(kEmail, kPassword);
        for (const QString &identity : extraIdentities)
            f.addIdentity(userId, identity);
        run(f.service->signIn(kEmail, kPassword));
        // Serves the user without its first identity, which the test takes to be "email". Later
        // reads of /auth/v1/user see only the extras.
        if (removeEmail) {
            // Leave the user with one identity, as a user who signed up through a provider has.
            const LinkedAccountsSnapshot snapshot = run(f.service->linkedAccounts());
            QJsonObject user = f.server.user(userId);
            QJsonArray identities = user.value(QStringLiteral("identities")).toArray();
            identities.removeAt(0);
            user.insert(QStringLiteral("identities"), identities);
            f.server.route(QStringLiteral("GET"), QStringLiteral("/auth/v1/user"), localbackend::Reply::json(user));
            Q_UNUSED(snapshot);
        }
        // Clearing first means the check below looks only at what unlink sent.
        f.server.clearRequests();
        const std::exception_ptr failure = failureOf(f.service->unlinkIdentity(AuthOAuthProvider(provider)));
        QCOMPARE(messageOf(failure), message);
        // No DELETE under /auth/v1/ at all: each guard refuses before sending a request.
        QVERIFY(f.server.requests(QStringLiteral("DELETE"), QStringLiteral("/auth/v1/")).isEmpty());
    }

    void userWithoutIdentityListGivesEmptySnapshot()
    {
        AccountsFixture f;
        const QString userId = f.createUser(kEmail, kPassword);
        run(f.service->signIn(kEmail, kPassword));
        QJsonObject user = f.server.user(userId);
        // A user object without an "identities" key gives an empty list rather than an error.
        user.remove(QStringLiteral("identities"));
        f.server.route(QStringLiteral("GET"), QStringLiteral("/auth/v1/user"), localbackend::Reply::json(user));
        const LinkedAccountsSnapshot snapshot = run(f.service->linkedAccounts());
        QCOMPARE(snapshot.email, OptText(kEmail));
        QVERIFY(snapshot.identities.isEmpty());
    }

    // A cancel while the link page's address is still on its way stops before any browser opens.
    void cancelWhileLinkPageIsFetchedOpensNothing()
    {
        AccountsFixture f;
        f.createUser(kEmail, kPassword);
        run(f.service->signIn(kEmail, kPassword));
        // The link page's address arrives only after 400 ms, leaving time to cancel while it is in
        // flight.
        localbackend::Reply slow = localbackend::Reply::json(
            QJsonObject{{QStringLiteral("url"), f.server.baseUrl().toString() + QStringLiteral("/auth/v1/oauth/continue?flow=x")}});
        slow.delayMs = 400;
        f.server.route(QStringLiteral("GET"), QStringLiteral("/auth/v1/user/identities/authorize"), slow);
        auto linking = start(f.service->linkIdentity(AuthOAuthProvider::Google));
        // The request has arrived, so the flow is waiting on the slow reply.
        QTRY_COMPARE_WITH_TIMEOUT(f.server.requests(QStringLiteral("GET"), QStringLiteral("/auth/v1/user/identities/authorize")).size(),
                                  1, kWaitMs);
        QVERIFY(f.service->hasActiveOAuthFlow());
        f.service->cancelActiveOAuthFlow();
        QTRY_VERIFY_WITH_TIMEOUT(linking.done(), kWaitMs);
        QVERIFY(isCancelled(linking.failure()));
        // 600 ms is past the 400 ms delay, so the slow reply has arrived. It would have opened a
        // browser if the cancel had not stopped the flow.
        QTest::qWait(600);
        QVERIFY(f.opened.isEmpty());
        QVERIFY(!f.service->hasActiveOAuthFlow());
    }

    // ---- value types --------------------------------------------------------------------------

    void valueTypes()
    {
        // Only exact lowercase names map to a provider. "Google" and "email" map to nothing.
        QCOMPARE(authOAuthProviderFromRaw(QStringLiteral("google")), std::optional(AuthOAuthProvider::Google));
        QCOMPARE(authOAuthProviderFromRaw(QStringLiteral("apple")), std::optional(AuthOAuthProvider::Apple));
        QCOMPARE(authOAuthProviderFromRaw(QStringLiteral("Google")), std::optional<AuthOAuthProvider>());
        QCOMPARE(authOAuthProviderFromRaw(QStringLiteral("email")), std::optional<AuthOAuthProvider>());

        AuthSession a{QUuid::createUuid(), kEmail, QUuid::createUuid(), std::nullopt, QStringLiteral("Mio"), QStringLiteral("mio")};
        AuthSession b = a;
        QVERIFY(a == b);
        // Changing only the handle breaks equality, so the handle is part of the comparison.
        b.handle = QStringLiteral("mio2");
        QVERIFY(!(a == b));

        const LinkedIdentity email{QUuid::createUuid(), QStringLiteral("email")};
        const LinkedIdentity google{QUuid::createUuid(), QStringLiteral("google")};
        // Snapshots with the same identities in a different order are unequal: order counts.
        QVERIFY(!(LinkedAccountsSnapshot{kEmail, {email, google}} == LinkedAccountsSnapshot{kEmail, {google, email}}));
        // identity() finds the entry by provider name and returns it whole.
        QCOMPARE((LinkedAccountsSnapshot{kEmail, {email, google}}).identity(AuthOAuthProvider::Google), std::optional(google));
    }
};

// Creates a full application object, which the PKCE test uses as the context for the urlReceived
// connection.
QTEST_MAIN(AuthServiceTest)
#include "tst_authservice.moc"
