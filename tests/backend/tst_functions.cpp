/*
 * Exercises the functions client against an in-process local backend. A handler registered with
 * setFunction replies, and the test awaits the client's task with test::run or test::failureOf. It
 * then inspects what the server recorded, or the error that was raised. One test checks the JSON
 * round trip, forwarded custom headers, and which key or token is sent before and after sign-in. A
 * data-driven test checks how FunctionsError fields are filled from JSON, platform and plain-text
 * error replies.
 */
#include "BackendFixture.h"
#include "backend/auth/AuthClient.h"
#include "backend/functions/FunctionsClient.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QTest>

using namespace kestro;
using namespace kestro::backend;

class TestFunctions : public QObject {
    Q_OBJECT

private slots:
    void invokeSendsJsonAndTheUsersToken();
    void errorsCarryStatusAndBody_data();
    void errorsCarryStatusAndBody();
};

void TestFunctions::invokeSendsJsonAndTheUsersToken()
{
    test::BackendFixture fixture;
    // The handler echoes the parsed request body with a "seen" flag added, so the reply proves the
    // body arrived as JSON and was decoded again on the way back.
    fixture.server.setFunction("echo", [](const localbackend::RecordedRequest &request) {
        auto body = QJsonDocument::fromJson(request.body).object();
        body.insert("seen", true);
        return localbackend::Reply::json(body);
    });

    InvokeOptions options;
    // A custom header given through InvokeOptions must reach the server unchanged; it is checked
    // on the recorded request below.
    options.headers = {{"x-region", "eu-central-1"}};
    const QJsonValue reply = test::run(fixture.client->functions().invokeJson("echo", QJsonObject{{"seed", "a+b"}}, options));
    QCOMPARE(reply.toObject(), (QJsonObject{{"seed", "a+b"}, {"seen", true}}));

    // last() returns the most recent recorded request for this method and path; sent is reassigned
    // after the signed-in call so the second check sees the newer request.
    auto sent = fixture.last("POST", "/functions/v1/echo");
    QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
    QCOMPARE(sent.header("x-region"), QByteArray("eu-central-1"));
    QCOMPARE(sent.header("apikey"), fixture.server.publishableKey().toUtf8());
    // Signed out with a non-JWT publishable key, no Authorization is sent (the gateway's JWT check
    // cannot read the key anyway); a legacy JWT key would be sent as the bearer.
    if (fixture.server.publishableKey().startsWith("sb_"))
        QVERIFY(sent.header("authorization").isEmpty());

    fixture.server.createUser("fn@example.org", "pass-word-1");
    // After sign-in the same invocation must carry the session's access token as the bearer
    // instead of relying on the key.
    const Session session = test::run(fixture.client->auth().signInWithPassword("fn@example.org", "pass-word-1"));
    test::run(fixture.client->functions().invoke("echo", QJsonObject{}));
    sent = fixture.last("POST", "/functions/v1/echo");
    QCOMPARE(sent.header("authorization"), "Bearer " + session.accessToken.toUtf8());
}

void TestFunctions::errorsCarryStatusAndBody_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("errorCodeHeader");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("code");

    // The three rows cover the description sources. A JSON "error" field gives the description and
    // no code. A platform body plus an sb-error-code header fills both code and message. A
    // non-JSON body falls back to "HTTP <status>" with an empty code.
    QTest::newRow("json error field") << 422 << QByteArray(R"({"error":"seed must not be empty"})") << QByteArray()
                                      << "seed must not be empty" << "";
    QTest::newRow("platform error") << 404 << QByteArray(R"({"code":"NOT_FOUND","message":"Requested function was not found"})")
                                    << QByteArray("NOT_FOUND") << "Requested function was not found" << "NOT_FOUND";
    QTest::newRow("plain text") << 500 << QByteArray("worker crashed") << QByteArray() << "HTTP 500" << "";
}

void TestFunctions::errorsCarryStatusAndBody()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, errorCodeHeader);
    QFETCH(QString, description);
    QFETCH(QString, code);

    test::BackendFixture fixture;
    localbackend::Reply reply;
    reply.status = status;
    reply.body = body;
    // Only the platform row sets the header; an empty column means the reply carries no error-code
    // header at all.
    if (!errorCodeHeader.isEmpty())
        reply.headers.append({"sb-error-code", errorCodeHeader});
    // The reply is captured by value, so every call of the handler returns the same prepared
    // status, body and headers.
    fixture.server.setFunction("fails", [reply](const localbackend::RecordedRequest &) { return reply; });

    const auto failure = test::failureOf(fixture.client->functions().invokeJson("fails", QJsonObject{{"a", 1}}));
    try {
        // Only FunctionsError is caught, so any other error type escapes and fails the test.
        std::rethrow_exception(failure);
        QFAIL("no error");
    } catch (const FunctionsError &error) {
        QCOMPARE(error.status(), status);
        QCOMPARE(error.body(), body);
        QCOMPARE(error.description(), description);
        QCOMPARE(error.code(), code);
    }
}

QTEST_GUILESS_MAIN(TestFunctions)
#include "tst_functions.moc"
