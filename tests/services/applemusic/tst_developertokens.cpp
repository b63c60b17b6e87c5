// Developer tokens from "issue-dev-token": the request, reuse until 300 s before expiry per
// audience, and the failure details.

#include "AppleMusicFixture.h"
#include "services/applemusic/AppleMusicDeveloperTokenService.h"
#include "services/applemusic/AppleMusicError.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QTest>

using namespace kestro;
using kestro::localbackend::RecordedRequest;
using kestro::localbackend::Reply;
using kestro::test::failureOf;
using kestro::test::run;

namespace {

// Fixed clock value in seconds; every expiresAt below is an offset from it.
constexpr qint64 kNow = 1'800'000'000;
const QString kFunctionPath = QStringLiteral("/functions/v1/issue-dev-token");

// Returns the description only for a DeveloperToken AppleMusicError; no failure and any other
// failure give the same marker.
QString developerTokenDetail(std::exception_ptr failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const AppleMusicError &error) {
        if (error.errorCase() == AppleMusicError::Case::DeveloperToken)
            return error.description();
    } catch (...) {
    }
    return QStringLiteral("<not a developer token error>");
}

} // namespace

class DeveloperTokenTest : public QObject {
    Q_OBJECT

    test::AppleMusicFixture m_fx;
    std::unique_ptr<AppleMusicDeveloperTokenService> m_tokens;
    // While more than one reply is left, the first is removed and used; the last then repeats, and
    // an empty list answers with an empty object.
    QList<QJsonObject> m_replies;   // answered in turn, the last one repeated

    int functionCalls() const { return int(m_fx.requests(kFunctionPath).size()); }

private slots:
    void init()
    {
        QVERIFY(m_fx.start());
        m_replies.clear();
        m_fx.backend->setFunction(QStringLiteral("issue-dev-token"), [this](const RecordedRequest &) {
            const QJsonObject reply = m_replies.size() > 1 ? m_replies.takeFirst() : m_replies.value(0);
            // A "__status" key switches to a raw reply with that status and the "__body" text, for
            // failures that are not JSON objects.
            if (reply.contains("__status"))
                return Reply{reply.value("__status").toInt(), {}, reply.value("__body").toString().toUtf8()};
            return Reply::json(reply);
        });
        m_tokens = std::make_unique<AppleMusicDeveloperTokenService>(*m_fx.client);
        // The fixed clock makes the expiry margin checks deterministic.
        m_tokens->setClock([] { return kNow; });
    }

    void cleanup()
    {
        m_tokens.reset();
        m_fx.client.reset();
        m_fx.backend.reset();
    }

    void requestCarriesAudienceInHeaderAndBody()
    {
        // Before any fetch, the probe detail holds a fixed placeholder text and no call has been
        // made.
        QCOMPARE(m_tokens->lastProbeDetail(), QStringLiteral("未取得"));
        QCOMPARE(functionCalls(), 0);
        m_replies = {QJsonObject{{"token", "t-server"}, {"expiresAt", kNow + 3600}, {"audience", "server"}}};

        QCOMPARE(run(m_tokens->token(DeveloperTokenAudience::Server)), QStringLiteral("t-server"));

        const auto requests = m_fx.requests(kFunctionPath);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QStringLiteral("POST"));
        QVERIFY(requests[0].rawQuery.isEmpty());
        // The audience is sent both in this header and in the JSON body, by POST with no query.
        QCOMPARE(requests[0].header("x-apple-music-audience"), QByteArray("server"));
        QVERIFY(requests[0].header("content-type").startsWith("application/json"));
        QCOMPARE(QJsonDocument::fromJson(requests[0].body).object(), (QJsonObject{{"audience", "server"}}));
        // A fresh fetch reports its audience and the expiresAt it received.
        QCOMPARE(m_tokens->lastProbeDetail(), QStringLiteral("ok server (expiresAt=%1)").arg(kNow + 3600));
        QCOMPARE(m_tokens->cachedServerToken(), std::optional<QString>(QStringLiteral("t-server")));
        // Only the server slot is filled; the browser slot stays empty.
        QCOMPARE(m_tokens->cachedBrowserToken(), std::nullopt);
    }

    void reuseUntilMarginBeforeExpiry_data()
    {
        QTest::addColumn<qint64>("expiresIn");
        QTest::addColumn<int>("calls");
        // A token is reused only if expiresAt is more than 300 s after now: +300 is already stale
        // and makes a second call, +301 is reused.
        QTest::newRow("now + 300 is stale") << qint64(300) << 2;
        QTest::newRow("now + 301 is reused") << qint64(301) << 1;
        // An expired token is still returned by the fetch that got it, and the next call asks
        // again.
        QTest::newRow("already expired still returned, then asked again") << qint64(-10) << 2;
    }

    void reuseUntilMarginBeforeExpiry()
    {
        QFETCH(qint64, expiresIn);
        QFETCH(int, calls);
        m_replies = {QJsonObject{{"token", "first"}, {"expiresAt", kNow + expiresIn}},
                     QJsonObject{{"token", "second"}, {"expiresAt", kNow + 3600}}};
        // Every row returns "first" on the first call, whatever its expiry.
        QCOMPARE(run(m_tokens->token(DeveloperTokenAudience::Browser)), QStringLiteral("first"));
        const QString again = run(m_tokens->token(DeveloperTokenAudience::Browser));
        QCOMPARE(functionCalls(), calls);
        QCOMPARE(again, calls == 1 ? QStringLiteral("first") : QStringLiteral("second"));
        if (calls == 1)
            QCOMPARE(m_tokens->lastProbeDetail(), QStringLiteral("ok browser (cached, expiresAt=%1)").arg(kNow + expiresIn));
    }

    void audiencesKeepSeparateSlots()
    {
        // The reply names another audience: the token still lands in the requested slot.
        m_replies = {QJsonObject{{"token", "s"}, {"expiresAt", kNow + 3600}, {"audience", "browser"}},
                     QJsonObject{{"token", "b"}, {"expiresAt", kNow + 3600}}};
        QCOMPARE(run(m_tokens->token(DeveloperTokenAudience::Server)), QStringLiteral("s"));
        // The detail names the audience given in the reply, "browser", while the token is stored
        // under the requested audience.
        QCOMPARE(m_tokens->lastProbeDetail(), QStringLiteral("ok browser (expiresAt=%1)").arg(kNow + 3600));
        QCOMPARE(m_tokens->cachedServerToken(), std::optional<QString>(QStringLiteral("s")));
        // The browser slot stays empty although the reply named the browser audience.
        QCOMPARE(m_tokens->cachedBrowserToken(), std::nullopt);

        // The browser slot is empty, so this call fetches its own token with the browser header.
        QCOMPARE(run(m_tokens->token(DeveloperTokenAudience::Browser)), QStringLiteral("b"));
        QCOMPARE(functionCalls(), 2);
        QCOMPARE(m_fx.requests(kFunctionPath)[1].header("x-apple-music-audience"), QByteArray("browser"));
        // The server token is reused from its slot, so the call count stays at 2.
        QCOMPARE(run(m_tokens->token(DeveloperTokenAudience::Server)), QStringLiteral("s"));
        QCOMPARE(functionCalls(), 2);
    }

    void failuresCarryTheirDetail_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("detail");
        const QString body500 = QString(500, QLatin1Char('x'));
        // "message" is preferred over "error" when both are present.
        QTest::newRow("message wins over error")
            << QJsonObject{{"error", "short"}, {"message", "longer text"}} << "longer text";
        QTest::newRow("error alone") << QJsonObject{{"error", "short"}} << "short";
        // A reply without a token, or with a token but no expiresAt, counts as invalid.
        QTest::newRow("empty object") << QJsonObject{} << "Invalid issue-dev-token response";
        QTest::newRow("token without expiry") << QJsonObject{{"token", "t"}} << "Invalid issue-dev-token response";
        // On an error status the detail is "HTTP <status>: " plus the first 160 characters of the
        // body.
        QTest::newRow("error status, body cut at 160")
            << QJsonObject{{"__status", 500}, {"__body", body500}} << "HTTP 500: " + body500.left(160);
        // A JSON body with an error status is shown as raw text, not read for its "error" field.
        QTest::newRow("error status with JSON body")
            << QJsonObject{{"__status", 403}, {"__body", "{\"error\":\"forbidden\"}"}}
            << "HTTP 403: {\"error\":\"forbidden\"}";
    }

    void failuresCarryTheirDetail()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(QString, detail);
        // A stale token is kept through the failure, and the next call asks again.
        m_replies = {QJsonObject{{"token", "stale"}, {"expiresAt", kNow + 10}}, reply};
        run(m_tokens->token(DeveloperTokenAudience::Server));

        // The error text has the "Edge issue-dev-token: " prefix, while the probe detail has "fail
        // server: ".
        QCOMPARE(developerTokenDetail(failureOf(m_tokens->token(DeveloperTokenAudience::Server))),
                 "Edge issue-dev-token: " + detail);
        QCOMPARE(m_tokens->lastProbeDetail(), "fail server: " + detail);
        // The failed refresh keeps the stale token and its expiry rather than clearing them.
        QCOMPARE(m_tokens->cachedServerToken(), std::optional<QString>(QStringLiteral("stale")));
        QCOMPARE(m_tokens->cachedServerExpiresAt(), kNow + 10);

        // The kept stale token is not handed out: the third call asks again and receives the
        // repeated failing reply.
        failureOf(m_tokens->token(DeveloperTokenAudience::Server));
        QCOMPARE(functionCalls(), 3);
    }

    void networkFailureUsesTheErrorText()
    {
        // A client pointed at an address with no test backend behind it, so the request itself
        // fails.
        const QUrl dead(QStringLiteral("http://127.0.0.1:9"));
        backend::BackendClient client(dead, QStringLiteral("key"));
        AppleMusicDeveloperTokenService tokens(client);
        const QString detail = developerTokenDetail(failureOf(tokens.token(DeveloperTokenAudience::Server)));
        // 22 is the length of the prefix, so a longer text means the network error's text follows
        // it.
        QVERIFY2(detail.startsWith("Edge issue-dev-token: ") && detail.size() > 22, qPrintable(detail));
        QVERIFY(tokens.lastProbeDetail().startsWith("fail server: "));
        // No token is cached after a failed first fetch.
        QCOMPARE(tokens.cachedServerToken(), std::nullopt);
    }
};

QTEST_MAIN(DeveloperTokenTest)

#include "tst_developertokens.moc"
