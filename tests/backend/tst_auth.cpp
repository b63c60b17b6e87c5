/*
 * Tests the authentication side of the backend client against a local backend that runs in the
 * same process. The areas covered are password and OAuth (PKCE) sign-in, restoring a session from
 * a store, shared and rotating refreshes, which refresh answers end a session, sign-out, and
 * identity linking. An EventLog records the client's authStateChanged events so that each test can
 * compare the exact sequence. Keychain subclasses override storeRead, storeWrite and storeRemove
 * to fail a set number of saves, or to park each answer on a StoreGate until the test emits
 * opened. The parked cases let a test destroy the store or the client first. Tests over
 * KeychainSessionStorage need a running Secret Service, which they detect through hasUnsavedValues
 * after the first save.
 */
#include "BackendFixture.h"
#include "backend/auth/AuthClient.h"
#include "backend/auth/Pkce.h"
#include "backend/auth/SessionStorage.h"
#include "base/Cancellation.h"
#include "base/ErrorHelpers.h"
#include "base/Json.h"
#include "support/StoreGate.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

using namespace kestro;
using namespace kestro::backend;
using namespace std::chrono_literals;
using kestro::test::StoreGate;

namespace {

using Event = AuthClient::Event;

// Keeps the events and their sessions as two parallel lists in emission order, so that a test can
// assert a whole sequence, for example exactly one SignedIn and nothing else. Tests build it after
// any setup whose events they do not want to see.
struct EventLog {
    QList<Event> events;
    QList<Session> sessions;
    explicit EventLog(AuthClient &auth)
    {
        // The auth client is the connection's context object, so the connection ends when that
        // client is destroyed. Only emissions that happen after the log is built are recorded.
        QObject::connect(&auth, &AuthClient::authStateChanged, &auth, [this](Event event, const Session &session) {
            events.append(event);
            sessions.append(session);
        });
    }
};

// The client and the table are parameters, so the coroutine frame holds its own copies while it is
// suspended. Several of these reads can be pending at once, as in the concurrent-refresh test.
QCoro::Task<QJsonArray> readTable(BackendClient *client, QString table)
{
    co_return co_await client->from(table).select().execute();
}

// Plays the browser: follows the authorization URL to the local backend, which signs the user
// in at once and redirects to the callback URL.
QCoro::Task<QUrl> followRedirect(QNetworkAccessManager *network, QUrl url)
{
    // Manual redirects keep the 3xx reply and its Location header. Following the redirect would
    // send the request on to the callback URL, where nothing listens.
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Owning the reply deletes it when the coroutine ends, whether it returns or throws.
    std::unique_ptr<QNetworkReply> reply(network->get(request));
    co_await awaitReply(reply.get());
    const QUrl location = QUrl::fromEncoded(reply->rawHeader("Location"));
    // No Location means the server answered without redirecting. The reply body goes into the
    // error so that the failure shows what the server said.
    if (location.isEmpty())
        throw KestroError(QStringLiteral("no redirect: ") + QString::fromUtf8(reply->readAll()));
    co_return location;
}

// Runs the storage's read task to completion. An empty optional means nothing is stored under the
// key.
std::optional<QString> stored(SessionStorage &storage, const QString &key)
{
    return test::run(storage.read(key));
}

// A new UUID per call gives each test its own keychain service name, so entries left by earlier
// runs or other tests are never read.
QString freshService()
{
    return QStringLiteral("backend-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A client over `storage`, signed in as a fresh user.
std::unique_ptr<test::BackendFixture> signedIn(SessionStorage &storage)
{
    // The options keep only a pointer to `storage`, so the caller's storage must outlive the
    // returned fixture.
    BackendClientOptions options;
    options.auth.storage = &storage;
    auto fixture = std::make_unique<test::BackendFixture>(options);
    fixture->server.createUser("kai@example.org", "pass-word-9");
    test::run(fixture->client->auth().signInWithPassword("kai@example.org", "pass-word-9"));
    return fixture;
}

// The real Secret Service, except that the next `failWrites` saves fail as a busy or locked
// store does.
class FlakyKeychain : public KeychainSessionStorage {
public:
    using KeychainSessionStorage::KeychainSessionStorage;
    // Each failed save takes one off this count. Once it reaches zero, saves go to the real
    // keychain again.
    int failWrites = 0;

protected:
    QCoro::Task<StoreResult> storeWrite(QString key, QString value) override
    {
        // The failure is reported in the returned result rather than thrown. The client therefore
        // sees the same kind of answer a busy keyring gives.
        if (failWrites > 0) {
            --failWrites;
            StoreResult result;
            result.error = QStringLiteral("the keyring is busy");
            co_return result;
        }
        // The base call is awaited into a local before it is returned, so the override stays a
        // coroutine on both paths.
        StoreResult result = co_await KeychainSessionStorage::storeWrite(key, value);
        co_return result;
    }
};

// Saves and removals answer only once the gate opens, as a slow store's do while the rest of a
// busy machine runs beside it.
class HeldKeychain : public KeychainSessionStorage {
public:
    // `storeAccepts` decides whether each held answer reports success or the busy-keyring error.
    HeldKeychain(QString service, StoreGate &gate, bool storeAccepts)
        : KeychainSessionStorage(std::move(service))
        , m_gate(gate)
        , m_storeAccepts(storeAccepts)
    {
    }

protected:
    // Both overrides hand back the static answer coroutine. Its frame holds only the gate and a
    // bool, never `this`, so it can finish after this storage has been destroyed.
    QCoro::Task<StoreResult> storeWrite(QString, QString) override { return answer(m_gate, m_storeAccepts); }
    QCoro::Task<StoreResult> storeRemove(QString) override { return answer(m_gate, m_storeAccepts); }

private:
    // Holds nothing of the store: the answer outlives it.
    static QCoro::Task<StoreResult> answer(StoreGate &gate, bool accepts)
    {
        // Suspends until the test emits `opened` on the gate. Nothing is answered before that.
        co_await qCoro(&gate, &StoreGate::opened);
        StoreResult result;
        result.ok = accepts;
        if (!accepts)
            result.error = QStringLiteral("the keyring is busy");
        co_return result;
    }

    // The gate belongs to the test and must outlive every answer that is waiting on it.
    StoreGate &m_gate;
    bool m_storeAccepts;
};

// The real Secret Service until `holding` is set; from then on each call answers only once the
// gate opens, as an empty store that takes every save, and holds nothing of the store meanwhile.
class SlowKeychain : public KeychainSessionStorage {
public:
    SlowKeychain(QString service, StoreGate &gate)
        : KeychainSessionStorage(std::move(service))
        , m_gate(gate)
    {
    }

    // Setup runs with this left false, so a sign-in made before it is set is saved in the real
    // keychain. Once it is true, every read, write and removal parks on the gate.
    bool holding = false;

protected:
    QCoro::Task<StoreResult> storeRead(QString key) override
    {
        // A held read answers as an empty store does (notFound), so the client finds no saved
        // session.
        return holding ? answer(m_gate, true) : KeychainSessionStorage::storeRead(std::move(key));
    }
    QCoro::Task<StoreResult> storeWrite(QString key, QString value) override
    {
        // A held write passes read=false to answer(), which makes the result report success.
        return holding ? answer(m_gate, false) : KeychainSessionStorage::storeWrite(std::move(key), std::move(value));
    }
    QCoro::Task<StoreResult> storeRemove(QString key) override
    {
        return holding ? answer(m_gate, false) : KeychainSessionStorage::storeRemove(std::move(key));
    }

private:
    // With `read` true the result is notFound and not ok; with it false the result is ok.
    // `waiting` counts the calls parked on the gate, so a test can wait until exactly one is held.
    static QCoro::Task<StoreResult> answer(StoreGate &gate, bool read)
    {
        // The count goes up before suspending and down after waking, so it equals the number of
        // calls parked at this moment.
        ++gate.waiting;
        co_await qCoro(&gate, &StoreGate::opened);
        --gate.waiting;
        StoreResult result;
        result.ok = !read;
        result.notFound = read;
        co_return result;
    }

    StoreGate &m_gate;
};

// The browser's part of a sign-in: it hands a callback back once the gate opens.
QCoro::Task<QUrl> callbackOnceOpened(StoreGate &gate)
{
    // Counts itself on the gate exactly as the held store calls do, so a test waits the same way
    // for either kind of wait.
    ++gate.waiting;
    co_await qCoro(&gate, &StoreGate::opened);
    --gate.waiting;
    // The callback arrives only after the client is gone, so this code is never exchanged.
    co_return QUrl(QStringLiteral("kestro://auth-callback?code=late"));
}

// Whether the auth server still gives a session for `refreshToken` (a device that kept it).
bool refreshStillWorks(test::BackendFixture &fixture, const QString &refreshToken)
{
    // The refresh_token grant is built by hand and authorized with the publishable key
    // (Bearer::Key), not with any session's access token. The function returns true only when the
    // server accepts the token.
    HttpRequest request;
    request.method = "POST";
    request.url = makeUrl(fixture.server.baseUrl(), "auth/v1/token", {{"grant_type", "refresh_token"}});
    request.bearer = Bearer::Key;
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(QJsonObject{{"refresh_token", refreshToken}}).toJson(QJsonDocument::Compact);
    return test::run(fixture.client->send(std::move(request))).ok();
}

// Turns a Task of any result type into a Task<void>, so that operations with different results fit
// the one `operation` variable. The result is discarded, and an exception still reaches whoever
// awaits it.
template <typename T>
QCoro::Task<void> ending(QCoro::Task<T> task)
{
    co_await std::move(task);
}

} // namespace

// Each private slot is one test. A slot ending in _data supplies the rows that QFETCH reads in the
// slot of the same name, and QTest runs that slot once per row.
class TestAuth : public QObject {
    Q_OBJECT

private slots:
    void passwordSignIn();
    void wrongPasswordStoresNothing();
    void sessionRestoredFromKeychainAfterRebuild();
    void concurrentRequestsShareOneRefresh();
    void offlineRefreshKeepsSessionRejectionSignsOut();
    void refreshAnswersThatKeepTheSession_data();
    void refreshAnswersThatKeepTheSession();
    void refreshAnswersThatSignOut_data();
    void refreshAnswersThatSignOut();
    void keychainHiccupDoesNotLoseTheRotatedToken();
    void aStoreGoneBeforeItsAnswerTouchesNothing_data();
    void aStoreGoneBeforeItsAnswerTouchesNothing();
    void aClientGoneBeforeItsAnswerTouchesNothing_data();
    void aClientGoneBeforeItsAnswerTouchesNothing();
    void rejectedTokenIsRefreshedOnceAndResent();
    void aRejectedRequestIsNeverResentAsTheNextUser();
    void aRequestWaitingForARefreshIsNeverSentAsTheNextUser();
    void pkceRoundTrip();
    void linkAndUnlinkIdentity();
    void signOutClearsKeychainEvenOffline();
    void signOutEverywhereWithAnExpiredToken_data();
    void signOutEverywhereWithAnExpiredToken();
    void pkcePairIsWellFormed();
};

void TestAuth::passwordSignIn()
{
    // Each test builds its own fixture, so users, sessions, routes and recorded requests never
    // carry over between tests.
    test::BackendFixture fixture;
    const QString userId = fixture.server.createUser("ana@example.org", "s3cret-pass");
    EventLog log(fixture.client->auth());

    const Session session = test::run(fixture.client->auth().signInWithPassword("ana@example.org", "s3cret-pass"));
    QCOMPARE(session.user.id, userId);
    QCOMPARE(session.user.email, std::optional<QString>("ana@example.org"));
    QVERIFY(session.expiresAt > QDateTime::currentSecsSinceEpoch());
    // Exactly one event: a password sign-in emits SignedIn and no refresh.
    QCOMPARE(log.events, QList<Event>{Event::SignedIn});

    const auto sent = fixture.last("POST", "/auth/v1/token");
    // The grant type goes in the query string and the credentials go in the JSON body.
    QCOMPARE(sent.rawQuery, QStringLiteral("grant_type=password"));
    QCOMPARE(QJsonDocument::fromJson(sent.body).object(),
             (QJsonObject{{"email", "ana@example.org"}, {"password", "s3cret-pass"}}));
    // Before any session exists, the token request is authorized with the publishable key and
    // carries the API-version header.
    QCOMPARE(sent.header("x-supabase-api-version"), QByteArray("2024-01-01"));
    QCOMPARE(sent.header("authorization"), "Bearer " + fixture.server.publishableKey().toUtf8());

    fixture.server.tables().define("notes");
    test::run(readTable(fixture.client.get(), "notes"));
    const auto read = fixture.last("GET", "/rest/v1/notes");
    // After sign-in, data requests carry the session's access token in place of the publishable
    // key, and the server maps that token to the new user.
    QCOMPARE(read.header("authorization"), "Bearer " + session.accessToken.toUtf8());
    QCOMPARE(fixture.server.userForAccessToken(session.accessToken), std::optional<QString>(userId));

    const User user = test::run(fixture.client->auth().user());
    QCOMPARE(user.id, userId);
    // The user fetched from the server comes with its identities list filled in.
    QVERIFY(user.identities.has_value());
}

void TestAuth::wrongPasswordStoresNothing()
{
    test::BackendFixture fixture;
    fixture.server.createUser("ana@example.org", "s3cret-pass");
    // failureOf runs the task and keeps the exception it ends with. A rethrow inside try then lets
    // the test inspect the error's type and fields.
    const auto failure = test::failureOf(fixture.client->auth().signInWithPassword("ana@example.org", "wrong"));
    try {
        std::rethrow_exception(failure);
        // This is reached only if nothing was thrown. An exception of another type escapes the
        // catch and fails the test on its own.
        QFAIL("no error");
    } catch (const BackendError &error) {
        QCOMPARE(error.status(), 400);
        QCOMPARE(error.code(), QStringLiteral("invalid_credentials"));
    }
    // A failed sign-in leaves nothing in memory and nothing to restore. session() then throws an
    // AuthError instead of returning an empty session.
    QVERIFY(!fixture.client->auth().currentSession());
    QVERIFY(!test::run(fixture.client->auth().restoreSession()));
    QVERIFY_THROWS_EXCEPTION(AuthError, std::rethrow_exception(test::failureOf(fixture.client->auth().session())));
}

void TestAuth::sessionRestoredFromKeychainAfterRebuild()
{
    const QString service = freshService();
    KeychainSessionStorage first(service);
    BackendClientOptions options;
    options.auth.storage = &first;
    test::BackendFixture fixture(options);
    const QString userId = fixture.server.createUser("ren@example.org", "pass-word-2");
    const Session session = test::run(fixture.client->auth().signInWithPassword("ren@example.org", "pass-word-2"));
    // If the save did not reach the keychain, the value is left marked unsaved. That means no
    // Secret Service is running, and the message says how to provide one.
    QVERIFY2(!first.hasUnsavedValues(), "no Secret Service: run under scripts/with-keyring");

    // A new process: a new storage object over the same keychain entry, a new client.
    KeychainSessionStorage second(service);
    options.auth.storage = &second;
    fixture.rebuildClient(options);
    // A rebuilt client starts with no session until restoreSession reads it back from the store.
    QVERIFY(!fixture.client->auth().currentSession());
    const auto restored = test::run(fixture.client->auth().restoreSession());
    QVERIFY(restored);
    QCOMPARE(restored->user.id, userId);
    QCOMPARE(restored->accessToken, session.accessToken);
    QCOMPARE(restored->refreshToken, session.refreshToken);

    fixture.server.tables().define("notes");
    // Requests are cleared so that only the read below is counted. No token request follows,
    // because the restored access token is still valid.
    fixture.server.clearRequests();
    test::run(readTable(fixture.client.get(), "notes"));
    QCOMPARE(fixture.last("GET", "/rest/v1/notes").header("authorization"), "Bearer " + session.accessToken.toUtf8());
    QCOMPARE(fixture.server.requests("POST", "/auth/v1/token").size(), 0);

    test::run(fixture.client->auth().signOut());
    // Signing out removes the keychain entry, so the next start would find nothing to restore.
    QVERIFY(!stored(second, fixture.client->auth().storageKey()));
}

void TestAuth::concurrentRequestsShareOneRefresh()
{
    test::BackendFixture fixture;
    fixture.server.createUser("mio@example.org", "pass-word-3");
    fixture.server.tables().define("notes");
    // The sign-in's token lives one second, and later tokens get an hour. The sleep of 1200 ms
    // outlasts the first token, which the server then no longer recognises.
    fixture.server.setAccessTokenLifetime(1);
    const Session old = test::run(fixture.client->auth().signInWithPassword("mio@example.org", "pass-word-3"));
    fixture.server.setAccessTokenLifetime(3600);
    test::run(sleepFor(1200ms));
    QVERIFY(!fixture.server.userForAccessToken(old.accessToken));

    // The log is built after the sign-in, so it records only what the refresh emits.
    EventLog log(fixture.client->auth());
    fixture.server.clearRequests();
    // All five reads are started before the first is awaited, so each meets the expired token. The
    // assertions below require a single refresh that every read then uses.
    std::vector<QCoro::Task<QJsonArray>> pending;
    for (int i = 0; i < 5; ++i)
        pending.push_back(readTable(fixture.client.get(), "notes"));
    for (auto &task : pending)
        test::run(std::move(task));

    const auto refreshes = fixture.server.requests("POST", "/auth/v1/token");
    // One refresh request spends the old refresh token. The client emits TokenRefreshed once, and
    // both tokens of the current session have changed.
    QCOMPARE(refreshes.size(), 1);
    QCOMPARE(refreshes.first().rawQuery, QStringLiteral("grant_type=refresh_token"));
    QCOMPARE(QJsonDocument::fromJson(refreshes.first().body).object().value("refresh_token").toString(), old.refreshToken);
    QCOMPARE(log.events, QList<Event>{Event::TokenRefreshed});
    const Session fresh = *fixture.client->auth().currentSession();
    QVERIFY(fresh.accessToken != old.accessToken);
    QVERIFY(fresh.refreshToken != old.refreshToken);
    const auto reads = fixture.server.requests("GET", "/rest/v1/notes");
    // All five reads went out, each with the new access token, none with the expired one.
    QCOMPARE(reads.size(), 5);
    for (const auto &read : reads)
        QCOMPARE(read.header("authorization"), "Bearer " + fresh.accessToken.toUtf8());

    // The next refresh spends the rotated token, never the old one again.
    test::run(fixture.client->auth().refreshSession());
    const auto again = fixture.server.requests("POST", "/auth/v1/token");
    // The second refresh is the second token request in total, and it sends the refresh token from
    // the first rotation.
    QCOMPARE(again.size(), 2);
    QCOMPARE(QJsonDocument::fromJson(again.last().body).object().value("refresh_token").toString(), fresh.refreshToken);
}

void TestAuth::offlineRefreshKeepsSessionRejectionSignsOut()
{
    // Memory storage keeps this test off the keychain, while `stored` still shows what was saved.
    MemorySessionStorage storage;
    BackendClientOptions options;
    options.auth.storage = &storage;
    test::BackendFixture fixture(options);
    fixture.server.createUser("sora@example.org", "pass-word-4");
    // The token lasts one second and is expired by the end of the sleep. The restore below
    // therefore has to try a refresh.
    fixture.server.setAccessTokenLifetime(1);
    const Session session = test::run(fixture.client->auth().signInWithPassword("sora@example.org", "pass-word-4"));
    test::run(sleepFor(1200ms));
    EventLog log(fixture.client->auth());
    const QString key = fixture.client->auth().storageKey();

    // A dropped reply behaves like a lost network. The refresh cannot reach the server, so the
    // session, its refresh token and the stored copy all stay, and no event is emitted.
    localbackend::Reply dropped;
    dropped.drop = true;
    fixture.server.route("POST", "/auth/v1/token", dropped);
    const auto kept = test::run(fixture.client->auth().restoreSession());
    QVERIFY(kept);
    QCOMPARE(kept->refreshToken, session.refreshToken);
    QVERIFY(stored(storage, key));
    QVERIFY(log.events.isEmpty());

    // Now the server definitely rejects the refresh token. The next session() call must sign out.
    fixture.server.route("POST", "/auth/v1/token",
                         localbackend::Reply::error(400, QJsonObject{{"code", "refresh_token_not_found"},
                                                                     {"message", "Invalid Refresh Token: Refresh Token Not Found"}}));
    const auto failure = test::failureOf(fixture.client->auth().session());
    try {
        std::rethrow_exception(failure);
        QFAIL("no error");
    } catch (const BackendError &error) {
        QCOMPARE(error.code(), QStringLiteral("refresh_token_not_found"));
    }
    // After the rejection the session is gone from memory and from storage, and SignedOut is the
    // only event.
    QVERIFY(!fixture.client->auth().currentSession());
    QVERIFY(!stored(storage, key));
    QCOMPARE(log.events, QList<Event>{Event::SignedOut});
}

// Only the auth server, in its own JSON, can declare a refresh token dead: a proxy's or
// captive portal's page, a gateway error or another code keeps the session for a later try.
void TestAuth::refreshAnswersThatKeepTheSession_data()
{
    // Each row gives the status, content type and body of a refresh reply that must not end the
    // session.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("403 page") << 403 << QByteArray("text/html") << QByteArray("<html><body><h1>403 Forbidden</h1></body></html>");
    QTest::newRow("404 page") << 404 << QByteArray("text/html") << QByteArray("<!DOCTYPE html><title>Not Found</title>");
    QTest::newRow("503") << 503 << QByteArray("text/plain") << QByteArray("Service Unavailable");
    QTest::newRow("502 JSON") << 502 << QByteArray("application/json") << QByteArray(R"({"message":"An invalid response was received from the upstream server"})");
    QTest::newRow("429") << 429 << QByteArray("application/json") << QByteArray(R"({"code":"over_request_rate_limit","msg":"Request rate limit reached"})");
    QTest::newRow("400, another code") << 400 << QByteArray("application/json") << QByteArray(R"({"code":"validation_failed","msg":"bad"})");
    QTest::newRow("401 without a code") << 401 << QByteArray("application/json") << QByteArray(R"({"message":"Unauthorized"})");
    // The code appears only as plain text, not as a field of a JSON body from the auth server, so
    // it does not count as a rejection.
    QTest::newRow("400, code only in the text") << 400 << QByteArray("text/plain") << QByteArray("refresh_token_not_found");
}

void TestAuth::refreshAnswersThatKeepTheSession()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    MemorySessionStorage storage;
    const auto signedInFixture = signedIn(storage);
    test::BackendFixture &fixture = *signedInFixture;
    const Session session = *fixture.client->auth().currentSession();
    const QString key = fixture.client->auth().storageKey();
    EventLog log(fixture.client->auth());

    localbackend::Reply reply;
    reply.status = status;
    reply.body = body;
    // withHeader returns a changed copy, so the result is assigned back to `reply`.
    reply = reply.withHeader("Content-Type", contentType);
    fixture.server.route("POST", "/auth/v1/token", reply);
    // The refresh fails, yet the same session, refresh token and stored copy remain, and no event
    // is emitted.
    QVERIFY(test::failureOf(fixture.client->auth().refreshSession()));
    QVERIFY(fixture.client->auth().currentSession());
    QCOMPARE(fixture.client->auth().currentSession()->refreshToken, session.refreshToken);
    QVERIFY(stored(storage, key));
    QVERIFY(log.events.isEmpty());
    // A restore meanwhile keeps it too.
    QVERIFY(test::run(fixture.client->auth().restoreSession()));

    // Once the server answers properly again, the same session refreshes.
    fixture.server.clearRoutes();
    const Session fresh = test::run(fixture.client->auth().refreshSession());
    QVERIFY(fresh.refreshToken != session.refreshToken);
    QCOMPARE(log.events, QList<Event>{Event::TokenRefreshed});
}

void TestAuth::refreshAnswersThatSignOut_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Each row is one shape of a definite rejection: a JSON `code` with `message`, a `code` with
    // `msg`, an `error_code` under 403, and an OAuth-style `error` of invalid_grant.
    QTest::newRow("refresh_token_not_found") << 400 << QByteArray(R"({"code":"refresh_token_not_found","message":"Invalid Refresh Token: Refresh Token Not Found"})");
    QTest::newRow("refresh_token_already_used") << 400 << QByteArray(R"({"code":"refresh_token_already_used","msg":"Invalid Refresh Token: Already Used"})");
    QTest::newRow("session_not_found") << 403 << QByteArray(R"({"error_code":"session_not_found","msg":"Session not found"})");
    QTest::newRow("invalid_grant") << 400 << QByteArray(R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})");
}

void TestAuth::refreshAnswersThatSignOut()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    MemorySessionStorage storage;
    const auto signedInFixture = signedIn(storage);
    test::BackendFixture &fixture = *signedInFixture;
    EventLog log(fixture.client->auth());
    localbackend::Reply reply;
    reply.status = status;
    reply.body = body;
    // Unlike the rows that keep the session, every row here is served as JSON from the token
    // endpoint, so the client can read the code.
    fixture.server.route("POST", "/auth/v1/token", reply.withHeader("Content-Type", "application/json"));
    QVERIFY(test::failureOf(fixture.client->auth().refreshSession()));
    QVERIFY(!fixture.client->auth().currentSession());
    QVERIFY(!stored(storage, fixture.client->auth().storageKey()));
    QCOMPARE(log.events, QList<Event>{Event::SignedOut});
}

// One failed save to the keychain must not leave later runs with a refresh token that was
// already spent: the next save goes to the keychain again.
void TestAuth::keychainHiccupDoesNotLoseTheRotatedToken()
{
    // A service name of its own keeps this test's keychain entry apart from every other test's.
    const QString service = freshService();
    FlakyKeychain first(service);
    BackendClientOptions options;
    options.auth.storage = &first;
    test::BackendFixture fixture(options);
    fixture.server.createUser("yui@example.org", "pass-word-10");
    test::run(fixture.client->auth().signInWithPassword("yui@example.org", "pass-word-10"));
    const QString key = fixture.client->auth().storageKey();
    QVERIFY2(!first.hasUnsavedValues(), "no Secret Service: run under scripts/with-keyring");

    // The keychain fails the refresh's save: the rotated session is still this run's, marked.
    first.failWrites = 1;
    const Session rotated = test::run(fixture.client->auth().refreshSession());
    // The failed save leaves the value marked unsaved on both the storage and the auth client.
    // Reads in this run still return the rotated session rather than the older saved one.
    QVERIFY(first.hasUnsavedValues());
    QVERIFY(fixture.client->auth().hasUnsavedSession());
    const auto inThisRun = stored(first, key);
    QVERIFY(inThisRun && inThisRun->contains(rotated.refreshToken));

    // It works again: the next refresh lands in the keychain.
    const Session latest = test::run(fixture.client->auth().refreshSession());
    // The next successful save clears both marks, so the keychain again holds the latest session.
    QVERIFY(!first.hasUnsavedValues());
    QVERIFY(!fixture.client->auth().hasUnsavedSession());

    // The next launch restores the current session, not one whose token was already rotated.
    KeychainSessionStorage second(service);
    options.auth.storage = &second;
    fixture.rebuildClient(options);
    const auto restored = test::run(fixture.client->auth().restoreSession());
    QVERIFY(restored);
    // A new storage object reads the keychain itself, not the first object's unsaved value.
    // Restoring the latest token proves that the second save landed.
    QCOMPARE(restored->refreshToken, latest.refreshToken);
    fixture.server.clearRequests();
    // This refresh succeeds, so the restored refresh token had not been spent already.
    test::run(fixture.client->auth().refreshSession());
    QCOMPARE(fixture.client->auth().currentSession().has_value(), true);
    test::run(fixture.client->auth().signOut());
    // Signing out removes the entry from the real keychain as well.
    QVERIFY(!stored(second, key));
}

void TestAuth::aStoreGoneBeforeItsAnswerTouchesNothing_data()
{
    // `removes` chooses between a removal and a write. `storeAccepts` chooses whether the held
    // answer succeeds or fails.
    QTest::addColumn<bool>("removes");
    QTest::addColumn<bool>("storeAccepts");
    QTest::newRow("a save the store takes") << false << true;
    QTest::newRow("a save the store fails") << false << false;
    QTest::newRow("a removal the store takes") << true << true;
    QTest::newRow("a removal the store fails") << true << false;
}

// An environment torn down while its sign-out was being saved: the store goes, and the Secret
// Service answers afterwards. Under AddressSanitizer a touch of the gone store aborts the run.
void TestAuth::aStoreGoneBeforeItsAnswerTouchesNothing()
{
    QFETCH(bool, removes);
    QFETCH(bool, storeAccepts);
    StoreGate gate;
    // The storage is created on the heap, so it can be destroyed while its answer is still held on
    // the gate.
    auto storage = std::make_unique<HeldKeychain>(freshService(), gate, storeAccepts);
    const QString key = QStringLiteral("sb-gone-auth-token");
    // The outcome is shared with the capturing coroutine so the test can read done and failure
    // afterwards. `running` keeps that coroutine alive.
    auto outcome = std::make_shared<test::detail::RunResult<bool>>();
    auto running =
        test::detail::capture(removes ? storage->remove(key) : storage->write(key, QStringLiteral("{}")), outcome);
    // The call is held on the gate, so it has not finished yet.
    QVERIFY(!outcome->done);

    // The store is destroyed first and the gate is opened second, so the answer arrives with no
    // store left to receive it.
    storage.reset();
    emit gate.opened();
    // QTRY_VERIFY keeps the event loop turning until the resumed call finishes. Its caller must
    // receive a cancellation error, in every row.
    QTRY_VERIFY(outcome->done);
    // Neither kept nor lost for a later run: whoever awaited it is told it was called off.
    QVERIFY(isCancellationError(outcome->failure));
}

void TestAuth::aClientGoneBeforeItsAnswerTouchesNothing_data()
{
    // `waitingFor` names the point where the operation is held. `storeGoesToo` also destroys the
    // store before the gate opens.
    QTest::addColumn<QString>("waitingFor");
    QTest::addColumn<bool>("storeGoesToo");
    QTest::newRow("a request's refresh being saved") << QStringLiteral("refresh") << false;
    QTest::newRow("a request's refresh being saved, the store gone too") << QStringLiteral("refresh") << true;
    QTest::newRow("a rejected request's refresh being saved") << QStringLiteral("rejected") << false;
    QTest::newRow("a request's stored session") << QStringLiteral("stored session") << false;
    QTest::newRow("a request's stored session, the store gone too") << QStringLiteral("stored session") << true;
    QTest::newRow("a sign-in being saved") << QStringLiteral("sign-in") << false;
    QTest::newRow("a sign-in being saved, the store gone too") << QStringLiteral("sign-in") << true;
    QTest::newRow("the browser's callback") << QStringLiteral("callback") << false;
}

// A client torn down (with its environment) while an operation waits for the session store or
// the browser; the answer comes afterwards. Under AddressSanitizer a touch of the gone client
// aborts the run, and its caller is told the operation was called off, never given a session.
void TestAuth::aClientGoneBeforeItsAnswerTouchesNothing()
{
    QFETCH(QString, waitingFor);
    QFETCH(bool, storeGoesToo);
    StoreGate gate;
    // A slow keychain answers normally until `holding` is set, so setup can sign in for real
    // first.
    auto storage = std::make_unique<SlowKeychain>(freshService(), gate);
    BackendClientOptions options;
    options.auth.storage = storage.get();
    test::BackendFixture fixture(options);
    fixture.server.createUser("kai@example.org", "pass-word-9");
    fixture.server.tables().define("notes");
    QCoro::Task<void> operation;
    // Every branch leaves exactly one call waiting on the gate: a store call, or the browser's
    // callback.
    if (waitingFor == QLatin1String("refresh")) {
        // Expired at once: the next request refreshes first and saves what it gets.
        fixture.server.setAccessTokenLifetime(0);
        test::run(fixture.client->auth().signInWithPassword("kai@example.org", "pass-word-9"));
        fixture.server.setAccessTokenLifetime(3600);
        // Holding starts after the sign-in was saved, so only the refreshed session's save is
        // held.
        storage->holding = true;
        operation = ending(readTable(fixture.client.get(), "notes"));
    } else if (waitingFor == QLatin1String("rejected")) {
        // The server calls the token expired: the request refreshes it and saves what it gets.
        const Session first = test::run(fixture.client->auth().signInWithPassword("kai@example.org", "pass-word-9"));
        const QByteArray stale = "Bearer " + first.accessToken.toUtf8();
        // The route rejects only the first session's token. A request with any other token gets
        // [1].
        fixture.server.route("GET", "/rest/v1/guarded", [stale](const localbackend::RecordedRequest &request) {
            if (request.header("authorization") == stale)
                return localbackend::Reply::error(401, QJsonObject{{"code", "PGRST303"}, {"message", "JWT expired"}});
            return localbackend::Reply::json(QJsonArray{1});
        });
        storage->holding = true;
        operation = ending(readTable(fixture.client.get(), "guarded"));
    } else if (waitingFor == QLatin1String("stored session")) {
        storage->holding = true;
        operation = ending(readTable(fixture.client.get(), "notes"));
    } else if (waitingFor == QLatin1String("sign-in")) {
        // The sign-in itself reaches the server. Only the save of its session is held.
        storage->holding = true;
        operation = ending(fixture.client->auth().signInWithPassword("kai@example.org", "pass-word-9"));
    } else {
        // The store is not held in this row. The launch hook waits on the gate in the browser's
        // place.
        operation = ending(fixture.client->auth().signInWithOAuth(QStringLiteral("github"), {},
                                                                  [&gate](QUrl) { return callbackOnceOpened(gate); }));
    }
    auto outcome = std::make_shared<test::detail::RunState>();
    auto running = test::detail::captureVoid(std::move(operation), outcome);
    // Exactly one parked call means the operation has reached the wait this row is about.
    QTRY_COMPARE(gate.waiting, 1);

    // Only the client is destroyed. The backend and, unless the row says otherwise, the store stay
    // alive.
    fixture.client.reset();
    if (storeGoesToo)
        storage.reset();
    // The gate opens only after the teardown, so every held answer arrives late.
    emit gate.opened();
    QTRY_VERIFY(outcome->done);
    // The caller is told the operation was called off, and never receives a session.
    QVERIFY(isCancellationError(outcome->failure));
}

void TestAuth::rejectedTokenIsRefreshedOnceAndResent()
{
    test::BackendFixture fixture;
    fixture.server.createUser("nao@example.org", "pass-word-8");
    const Session first = test::run(fixture.client->auth().signInWithPassword("nao@example.org", "pass-word-8"));
    // The server holds the token for expired although the client's clock says otherwise.
    const QByteArray stale = "Bearer " + first.accessToken.toUtf8();
    // The route treats the first session's token as expired and answers 401 with PGRST303. Any
    // other token reads [1].
    fixture.server.route("GET", "/rest/v1/guarded", [stale](const localbackend::RecordedRequest &request) {
        if (request.header("authorization") == stale)
            return localbackend::Reply::error(401, QJsonObject{{"code", "PGRST303"}, {"message", "JWT expired"}});
        return localbackend::Reply::json(QJsonArray{1});
    });
    fixture.server.clearRequests();
    // The read succeeds on its second try. One refresh came between the two reads, and the second
    // read carried the new access token.
    QCOMPARE(test::run(fixture.client->from("guarded").select().execute()), QJsonArray{1});
    QCOMPARE(fixture.server.requests("POST", "/auth/v1/token").size(), 1);
    const auto reads = fixture.server.requests("GET", "/rest/v1/guarded");
    QCOMPARE(reads.size(), 2);
    QCOMPARE(reads.last().header("authorization"), "Bearer " + fixture.client->auth().currentSession()->accessToken.toUtf8());

    // Once the refresh itself is refused, the 401 stands and the user is signed out.
    fixture.server.route("GET", "/rest/v1/always", localbackend::Reply::error(401, QJsonObject{{"code", "PGRST301"}, {"message", "bad JWT"}}));
    // The refresh is refused with session_not_found while the data route always answers 401. The
    // request therefore cannot succeed on a second try.
    fixture.server.route("POST", "/auth/v1/token", localbackend::Reply::error(400, QJsonObject{{"code", "session_not_found"}, {"message", "gone"}}));
    const auto failure = test::failureOf(fixture.client->from("always").select().execute());
    try {
        std::rethrow_exception(failure);
        QFAIL("no error");
    } catch (const BackendError &error) {
        // The caller receives the original 401, and the refused refresh has signed the user out.
        QCOMPARE(error.status(), 401);
    }
    QVERIFY(!fixture.client->auth().currentSession());
}

// A request of one user's whose rejection comes back after that user signed out and another
// signed in: it is not sent again with the other user's token.
void TestAuth::aRejectedRequestIsNeverResentAsTheNextUser()
{
    test::BackendFixture fixture;
    fixture.server.createUser("nao@example.org", "pass-word-8");
    fixture.server.createUser("rin@example.org", "pass-word-9");
    const Session first = test::run(fixture.client->auth().signInWithPassword("nao@example.org", "pass-word-8"));
    const QByteArray firstBearer = "Bearer " + first.accessToken.toUtf8();
    // Only the first user's token gets the 401. Any other token would get a 201 insert, so a
    // resend as the next user would show up as a second write.
    fixture.server.route("POST", "/rest/v1/guarded", [firstBearer](const localbackend::RecordedRequest &request) {
        if (request.header("authorization") == firstBearer)
            return localbackend::Reply::error(401, QJsonObject{{"code", "PGRST303"}, {"message", "JWT expired"}});
        return localbackend::Reply::json(QJsonArray{1}, 201);
    });
    // Replies on this path are held at the server, so the first user's 401 waits while the users
    // switch.
    fixture.server.holdReplies(
        [](const localbackend::RecordedRequest &request) { return request.path == "/rest/v1/guarded"; });
    bool ended = false;
    std::exception_ptr failure;
    // The state reaches the coroutine through parameters, which are copied into its frame, rather
    // than through captures, which live in the lambda object.
    auto writing = [](BackendClient *client, bool *ended, std::exception_ptr *failure) -> QCoro::Task<void> {
        try {
            co_await client->from("guarded").insert(QJsonObject{{"note", "nao's"}}).execute();
        } catch (...) {
            *failure = std::current_exception();
        }
        *ended = true;
    };
    // The write runs on its own. The test polls `ended` instead of awaiting the write.
    detach(writing(fixture.client.get(), &ended, &failure));
    // Waits up to five seconds until the write's reply is held at the server, before the users
    // switch.
    QVERIFY(QTest::qWaitFor([&] { return fixture.server.heldReplyCount() == 1; }, 5000));

    // A local sign-out followed by the second user's sign-in, while the first user's 401 is still
    // held.
    test::run(fixture.client->auth().signOut(SignOutScope::Local));
    const Session next = test::run(fixture.client->auth().signInWithPassword("rin@example.org", "pass-word-9"));
    // An empty predicate stops holding new replies. Releasing then sends the one held 401 on.
    fixture.server.holdReplies({});
    QCOMPARE(fixture.server.releaseHeldReplies(), 1);
    QVERIFY(QTest::qWaitFor([&] { return ended; }, 5000));

    QVERIFY(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const BackendError &error) {
        QCOMPARE(error.status(), 401);
    }
    const auto writes = fixture.server.requests("POST", "/rest/v1/guarded");
    // There was one write, with the first user's token. The failure is that 401, and the second
    // user stays signed in.
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes.first().header("authorization"), firstBearer);
    QCOMPARE(fixture.client->auth().currentSession()->user.id, next.user.id);
    test::run(fixture.client->auth().signOut());
}

// A request that waits for its user's refresh while that user signs out and another signs in:
// it fails instead of going out with the other user's token.
void TestAuth::aRequestWaitingForARefreshIsNeverSentAsTheNextUser()
{
    test::BackendFixture fixture;
    fixture.server.createUser("nao@example.org", "pass-word-8");
    fixture.server.createUser("rin@example.org", "pass-word-9");
    fixture.server.tables().define("notes");
    fixture.server.setAccessTokenLifetime(1);
    test::run(fixture.client->auth().signInWithPassword("nao@example.org", "pass-word-8"));
    fixture.server.setAccessTokenLifetime(3600);
    test::run(sleepFor(1200ms)); // the token has expired: the next request refreshes first
    // Only the refresh grant is held, so the insert waits for it and never reaches the data route.
    fixture.server.holdReplies([](const localbackend::RecordedRequest &request) {
        return request.path == "/auth/v1/token" && request.rawQuery.contains("refresh_token");
    });
    bool ended = false;
    std::exception_ptr failure;
    auto writing = [](BackendClient *client, bool *ended, std::exception_ptr *failure) -> QCoro::Task<void> {
        try {
            co_await client->from("notes").insert(QJsonObject{{"note", "nao's"}}).execute();
        } catch (...) {
            *failure = std::current_exception();
        }
        *ended = true;
    };
    // The insert starts on its own and stops at its refresh.
    detach(writing(fixture.client.get(), &ended, &failure));
    QVERIFY(QTest::qWaitFor([&] { return fixture.server.heldReplyCount() == 1; }, 5000));

    // The sign-out waits for that refresh too (the server ends a session only for a live token);
    // the next user signs in meanwhile.
    auto signingOut = std::make_shared<test::detail::RunState>();
    // The sign-out starts while the refresh is held. The second user signs in before that refresh
    // is answered.
    auto signOutRunning = test::detail::captureVoid(fixture.client->auth().signOut(SignOutScope::Local), signingOut);
    const Session next = test::run(fixture.client->auth().signInWithPassword("rin@example.org", "pass-word-9"));
    fixture.server.holdReplies({});
    // Releasing the refresh lets the waiting insert and the waiting sign-out both finish.
    fixture.server.releaseHeldReplies();
    QVERIFY(QTest::qWaitFor([&] { return ended && signingOut->done; }, 5000));

    QVERIFY(failure);
    // The insert failed and never went out: no request was recorded and no row was written.
    QVERIFY(fixture.server.requests("POST", "/rest/v1/notes").isEmpty());
    QVERIFY(fixture.server.tables().rows("notes").isEmpty());
    // The sign-out that began before the next user's sign-in leaves that user signed in.
    QVERIFY(fixture.client->auth().currentSession());
    // The late sign-out began before the second user's sign-in, so it does not end the second
    // user's session.
    QCOMPARE(fixture.client->auth().currentSession()->user.id, next.user.id);
    test::run(fixture.client->auth().signOut());
}

void TestAuth::pkceRoundTrip()
{
    test::BackendFixture fixture;
    fixture.server.createUser("kai@example.org", "pass-word-5");
    // This network manager plays the browser, apart from the client's own connections.
    QNetworkAccessManager browser;
    EventLog log(fixture.client->auth());
    QUrl opened;
    OAuthOptions options;
    options.redirectTo = QUrl("http://127.0.0.1:53682/callback");
    options.queryParams = {{"prompt", "consent"}, {"access_type", "offline"}};
    // The launch hook records the authorization URL for the checks below and returns the callback
    // that the redirect gives.
    AuthClient::LaunchHook launch = [&browser, &opened](QUrl url) {
        opened = url;
        return followRedirect(&browser, url);
    };
    const Session session = test::run(fixture.client->auth().signInWithOAuth("google", options, launch));
    QVERIFY(!session.accessToken.isEmpty());
    QCOMPARE(log.events, QList<Event>{Event::SignedIn});

    const QUrlQuery query(opened);
    // The authorization URL names the provider and the redirect target, asks for the s256
    // challenge method, and passes the extra query parameters through.
    QCOMPARE(opened.path(), QStringLiteral("/auth/v1/authorize"));
    QCOMPARE(query.queryItemValue("provider"), QStringLiteral("google"));
    QCOMPARE(query.queryItemValue("redirect_to", QUrl::FullyDecoded), QStringLiteral("http://127.0.0.1:53682/callback"));
    QCOMPARE(query.queryItemValue("code_challenge_method"), QStringLiteral("s256"));
    QCOMPARE(query.queryItemValue("prompt"), QStringLiteral("consent"));
    QCOMPARE(query.queryItemValue("access_type"), QStringLiteral("offline"));
    const auto exchange = fixture.last("POST", "/auth/v1/token");
    QCOMPARE(exchange.rawQuery, QStringLiteral("grant_type=pkce"));
    const QJsonObject body = QJsonDocument::fromJson(exchange.body).object();
    // The exchange's code verifier hashes to the challenge that the authorization URL carried, so
    // both belong to the same flow.
    QCOMPARE(Pkce::challengeFor(body.value("code_verifier").toString()), query.queryItemValue("code_challenge"));
    QVERIFY(!body.value("auth_code").toString().isEmpty());

    // A callback that reports an error fails with the server's code.
    const auto refused = test::failureOf(fixture.client->auth().sessionFromUrl(
        QUrl("http://127.0.0.1:53682/callback#error=access_denied&error_code=signup_disabled&error_description=Signups+not+allowed")));
    try {
        std::rethrow_exception(refused);
        QFAIL("no error");
    } catch (const AuthError &error) {
        QCOMPARE(error.code(), QStringLiteral("signup_disabled"));
    }
    // A code with no flow waiting for it is refused without a request.
    QVERIFY_THROWS_EXCEPTION(AuthError, std::rethrow_exception(test::failureOf(
        fixture.client->auth().sessionFromUrl(QUrl("http://127.0.0.1:53682/callback?code=abc")))));
}

void TestAuth::linkAndUnlinkIdentity()
{
    test::BackendFixture fixture;
    const QString userId = fixture.server.createUser("yui@example.org", "pass-word-6");
    test::run(fixture.client->auth().signInWithPassword("yui@example.org", "pass-word-6"));
    QNetworkAccessManager browser;

    OAuthOptions options;
    options.redirectTo = QUrl("http://127.0.0.1:53682/callback");
    // The link URL is fetched with the signed-in user's token. skip_http_redirect asks the server
    // to return the URL instead of redirecting.
    const QUrl url = test::run(fixture.client->auth().linkIdentityUrl("github", options));
    const auto linkRequest = fixture.last("GET", "/auth/v1/user/identities/authorize");
    QCOMPARE(QUrlQuery(linkRequest.rawQuery).queryItemValue("skip_http_redirect"), QStringLiteral("true"));
    QCOMPARE(QUrlQuery(linkRequest.rawQuery).queryItemValue("provider"), QStringLiteral("github"));
    QCOMPARE(linkRequest.header("authorization"), "Bearer " + fixture.client->auth().currentSession()->accessToken.toUtf8());

    const QUrl callback = test::run(followRedirect(&browser, url));
    // The callback from the link flow yields a session for the same user, not a new user.
    const Session linked = test::run(fixture.client->auth().sessionFromUrl(callback));
    QCOMPARE(linked.user.id, userId);

    const QList<Identity> identities = test::run(fixture.client->auth().userIdentities());
    QStringList providers;
    QString githubIdentity;
    for (const auto &identity : identities) {
        providers.append(identity.provider);
        if (identity.provider == "github")
            githubIdentity = identity.identityId;
    }
    QVERIFY2(providers.contains("github"), qPrintable(providers.join(',')));
    // The github identity's id must parse as a UUID. A null UUID would mean no github identity was
    // found.
    QVERIFY(!QUuid::fromString(githubIdentity).isNull());

    test::run(fixture.client->auth().unlinkIdentity(githubIdentity));
    // The unlink request puts the identity id in the path, and afterwards no github identity is
    // left.
    QCOMPARE(fixture.last("DELETE", "/auth/v1/user/identities/").path, "/auth/v1/user/identities/" + githubIdentity);
    for (const auto &identity : test::run(fixture.client->auth().userIdentities()))
        QVERIFY(identity.provider != "github");
}

void TestAuth::signOutClearsKeychainEvenOffline()
{
    KeychainSessionStorage storage(freshService());
    BackendClientOptions options;
    options.auth.storage = &storage;
    test::BackendFixture fixture(options);
    fixture.server.createUser("rio@example.org", "pass-word-7");
    const QString key = fixture.client->auth().storageKey();

    // Online: the server is asked to end every session of the user.
    const Session first = test::run(fixture.client->auth().signInWithPassword("rio@example.org", "pass-word-7"));
    test::run(fixture.client->auth().signOut());
    const auto logout = fixture.last("POST", "/auth/v1/logout");
    // A plain signOut asks for the global scope and authorizes with the session's access token.
    QCOMPARE(logout.rawQuery, QStringLiteral("scope=global"));
    QCOMPARE(logout.header("authorization"), "Bearer " + first.accessToken.toUtf8());
    QVERIFY(!stored(storage, key));

    // Offline: the server cannot be told, the local session goes all the same.
    test::run(fixture.client->auth().signInWithPassword("rio@example.org", "pass-word-7"));
    QVERIFY(stored(storage, key));
    EventLog log(fixture.client->auth());
    localbackend::Reply dropped;
    dropped.drop = true;
    fixture.server.route("POST", "/auth/v1/logout", dropped);
    // The logout cannot reach the server, so signOut throws NetworkError. The local session, the
    // keychain entry and the SignedOut event happen all the same.
    QVERIFY_THROWS_EXCEPTION(NetworkError, std::rethrow_exception(test::failureOf(fixture.client->auth().signOut())));
    QVERIFY(!fixture.client->auth().currentSession());
    QVERIFY(!stored(storage, key));
    QCOMPARE(log.events, QList<Event>{Event::SignedOut});
}

void TestAuth::signOutEverywhereWithAnExpiredToken_data()
{
    // Chooses whether only the server knows the token has expired, or the client knows too.
    QTest::addColumn<bool>("clientSeesExpiry");
    QTest::newRow("expired by both clocks") << true;
    QTest::newRow("expired by the server's clock only") << false;
}

// The access token expired while the machine slept or the network was down: a sign-out
// everywhere still ends every session of the user on the server, this device's and another
// device's, so neither refresh token gives a session afterwards.
void TestAuth::signOutEverywhereWithAnExpiredToken()
{
    QFETCH(bool, clientSeesExpiry);
    MemorySessionStorage storage;
    BackendClientOptions options;
    options.auth.storage = &storage;
    test::BackendFixture fixture(options);
    const QString userId = fixture.server.createUser("sora@example.org", "pass-word-4");
    // A second session created directly on the server stands for another device of the same user.
    const QString elsewhere = fixture.server.createSession(userId).value("refresh_token").toString();
    fixture.server.setAccessTokenLifetime(0); // expired as soon as it is issued
    const Session here = test::run(fixture.client->auth().signInWithPassword("sora@example.org", "pass-word-4"));
    fixture.server.setAccessTokenLifetime(3600);
    // The stored session is rewritten with an hour left, and the client is rebuilt so that it
    // restores this copy and believes the token is still valid.
    if (!clientSeesExpiry) {
        // This machine's clock is behind: the restored session says the token has an hour left.
        QJsonObject behind = here.toJson();
        behind["expires_in"] = 3600;
        behind["expires_at"] = QDateTime::currentSecsSinceEpoch() + 3600;
        test::run(storage.write(fixture.client->auth().storageKey(),
                                QString::fromUtf8(QJsonDocument(behind).toJson(QJsonDocument::Compact))));
        fixture.rebuildClient(options);
    }

    // In both rows the logout must end up at the server with a live token and scope=global.
    test::run(fixture.client->auth().signOut());
    QVERIFY(!fixture.client->auth().currentSession());
    const auto logouts = fixture.server.requests("POST", "/auth/v1/logout");
    QVERIFY(!logouts.isEmpty());
    QCOMPARE(logouts.last().rawQuery, QStringLiteral("scope=global"));
    // Neither refresh token, this device's nor the other one's, gives a session any more.
    QVERIFY(!refreshStillWorks(fixture, here.refreshToken));
    QVERIFY(!refreshStillWorks(fixture, elsewhere));
}

void TestAuth::pkcePairIsWellFormed()
{
    const Pkce pkce = Pkce::generate();
    // 43 characters is the unpadded base64url length of a 32-byte SHA-256 digest: 256 bits make
    // 42⅔ groups of six bits, rounded up to 43.
    QCOMPARE(pkce.verifier.size(), 86);
    QCOMPARE(pkce.challenge.size(), 43);
    // The verifier uses only the base64url alphabet, and two generated verifiers differ.
    QVERIFY(QRegularExpression("^[A-Za-z0-9_-]+$").match(pkce.verifier).hasMatch());
    QVERIFY(pkce.verifier != Pkce::generate().verifier);
    // base64url(SHA-256(verifier)) without padding, computed independently.
    QCOMPARE(Pkce::challengeFor("dBjftJeZ4CVP-mB92K27uhbUJU4p1r7wW1gFWFOEjXk"),
             QStringLiteral("lSfrTWdt-wMzXnAJaPB-AzvVUpwywe5O18DEWzzrQtU"));
}

// Runs every private slot under a QCoreApplication with no GUI. Its event loop is what the QTRY
// waits, qWaitFor and coroutine resumptions rely on.
QTEST_GUILESS_MAIN(TestAuth)
#include "tst_auth.moc"
