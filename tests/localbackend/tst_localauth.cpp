// The local backend's auth as the hosted one behaves where clients depend on it: a rotated refresh
// token may be sent again for a short while (a reply lost on its way), a real reuse after that
// ends the session, and a first sign-in with a provider gives the new user a profile that every
// write needs.

#include "localbackend/LocalBackend.h"
#include "localbackend/LocalHttp.h"
#include "localbackend/SampleData.h"

#include <QCryptographicHash>
#include <QTest>
#include <QUrlQuery>

using namespace kestro::localbackend;
using kestro::test::LocalHttp;
using kestro::test::Response;

namespace {

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString errorCode(const Response &response)
{
    return response.json().toObject().value(QStringLiteral("error_code")).toString();
}

} // namespace

class LocalAuthTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalBackend> m_backend;
    std::unique_ptr<LocalHttp> m_http;

    Response refresh(const QJsonObject &session)
    {
        return m_http->send("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"), {},
                            QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), session.value(QStringLiteral("refresh_token"))}})
                                .toJson());
    }

    // A whole browser sign-in with `provider`: authorize, the provider's hop, the code exchange.
    QJsonObject signInWith(const QString &provider)
    {
        const QByteArray verifier = "verifier-0123456789-0123456789-0123456789-" + provider.toLatin1();
        const QString challenge = QString::fromLatin1(base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)));
        const Response page = m_http->send("GET", QStringLiteral("/auth/v1/authorize?provider=%1&redirect_to=%2&code_challenge=%3&code_challenge_method=s256")
                                                      .arg(provider, QStringLiteral("com.orbem.kestro.mac%3A%2F%2Fauth%2Fcallback"), challenge),
                                           {}, {}, false);
        const QString code = QUrlQuery(QUrl(QString::fromUtf8(page.header("location")))).queryItemValue(QStringLiteral("code"));
        return m_http->send("POST", QStringLiteral("/auth/v1/token?grant_type=pkce"), {},
                            QJsonDocument(QJsonObject{{QStringLiteral("auth_code"), code},
                                                      {QStringLiteral("code_verifier"), QString::fromLatin1(verifier)}})
                                .toJson())
            .json()
            .toObject();
    }

private slots:
    void init()
    {
        m_backend = std::make_unique<LocalBackend>();
        QVERIFY(m_backend->start());
        defineSampleSchema(*m_backend);
        defineAccessRules(*m_backend);
        m_http = std::make_unique<LocalHttp>(m_backend->baseUrl(), m_backend->publishableKey());
    }

    void cleanup()
    {
        m_http.reset();
        m_backend.reset();
    }

    // The rotated token sent again: inside the interval (10 s unless set) it answers with the
    // session's current tokens; after it, the whole session ends.
    void reuseOfARotatedToken_data()
    {
        QTest::addColumn<int>("intervalMs");     // -1: the default
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("at once, default interval") << -1 << 0 << true;
        QTest::newRow("inside a set interval") << 2000 << 100 << true;
        QTest::newRow("after the interval") << 50 << 200 << false;
        QTest::newRow("without an interval") << 0 << 0 << false;
    }

    void reuseOfARotatedToken()
    {
        QFETCH(int, intervalMs);
        QFETCH(int, waitMs);
        QFETCH(bool, accepted);
        if (intervalMs >= 0)
            m_backend->setRefreshTokenReuseInterval(intervalMs);
        const QString userId = m_backend->createUser(QStringLiteral("ann@example.com"), QStringLiteral("pw-123456"));
        const QJsonObject first = m_backend->createSession(userId);
        const QJsonObject second = refresh(first).json().toObject();
        QVERIFY(second.value(QStringLiteral("refresh_token")) != first.value(QStringLiteral("refresh_token")));
        if (waitMs > 0)
            QTest::qWait(waitMs);

        const Response again = refresh(first);
        if (accepted) {
            QCOMPARE(again.status, 200);
            // The session's current refresh token, with a fresh access token for it.
            QCOMPARE(again.json().toObject().value(QStringLiteral("refresh_token")), second.value(QStringLiteral("refresh_token")));
            QVERIFY(m_backend->userForAccessToken(again.json().toObject().value(QStringLiteral("access_token")).toString()));
            QCOMPARE(refresh(second).status, 200);
        } else {
            QCOMPARE(again.status, 400);
            QCOMPARE(errorCode(again), QStringLiteral("refresh_token_already_used"));
            QCOMPARE(errorCode(refresh(second)), QStringLiteral("refresh_token_not_found"));
        }
    }

    // A first Google or Apple sign-in signs the user up with a profile named after the identity,
    // so the user's writes work at once; a second sign-in keeps that one profile.
    void firstProviderSignInMakesAProfile_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::newRow("google") << QStringLiteral("google");
        QTest::newRow("apple") << QStringLiteral("apple");
    }

    void firstProviderSignInMakesAProfile()
    {
        QFETCH(QString, provider);
        LocalTables &tables = m_backend->tables();
        tables.insert(QStringLiteral("tracks"), QJsonObject{{"id", 7}, {"title", "雨の街角"}, {"is_public", true}});
        // A handle the new user's e-mail would otherwise get is taken already.
        tables.insert(QStringLiteral("profiles"), QJsonObject{{"id", "p-other"}, {"handle", provider + "_user1"}, {"display_name", "other"}});

        const QJsonObject session = signInWith(provider);
        const QString userId = session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
        QVERIFY(!userId.isEmpty());
        const auto bearer = kestro::test::Headers{{"Authorization", LocalHttp::bearer(session)}};
        const Response read = m_http->get(QStringLiteral("/rest/v1/profiles?select=id,display_name,handle&user_id=eq.") + userId, bearer);
        QCOMPARE(read.status, 200);
        QCOMPARE(read.json().toArray().size(), 1);
        const QJsonObject row = read.json().toArray().first().toObject();
        const QString name = session.value(QStringLiteral("user")).toObject().value(QStringLiteral("user_metadata")).toObject()
                                 .value(QStringLiteral("full_name")).toString();
        QVERIFY(name.startsWith(provider.left(1).toUpper()));
        QCOMPARE(row.value(QStringLiteral("display_name")).toString(), name);
        QCOMPARE(row.value(QStringLiteral("handle")).toString(), provider + QStringLiteral("_user1_2"));

        const Response like = m_http->send("POST", QStringLiteral("/rest/v1/likes"),
                                           {bearer.first(), {"Prefer", "return=representation"}},
                                           QJsonDocument(QJsonObject{{"profile_id", row.value(QStringLiteral("id"))}, {"track_id", 7}}).toJson());
        QCOMPARE(like.status, 201);

        signInWith(provider);
        int rows = 0;
        for (const QJsonValue &profile : tables.rows(QStringLiteral("profiles")))
            rows += profile.toObject().value(QStringLiteral("user_id")).toString() == userId ? 1 : 0;
        QCOMPARE(rows, 1);
    }
};

QTEST_GUILESS_MAIN(LocalAuthTest)
#include "tst_localauth.moc"
