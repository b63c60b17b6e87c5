#pragma once

// The auth (GoTrue) part of the local backend: users with passwords and identities, JWT-shaped
// access tokens, rotating refresh tokens, PKCE authorize/exchange, identity linking, logout.

#include "localbackend/LocalBackend.h"

#include <QDateTime>

namespace kestro::localbackend::detail {

class LocalStore;

class LocalAuth {
public:
    explicit LocalAuth(std::function<QUrl()> baseUrl);

    QString createUser(const QString &email, const QString &password, const QJsonObject &userMetadata,
                       const QString &id = {});
    void addIdentity(const QString &userId, const QString &provider, const QJsonObject &identityData);
    void setAccessTokenLifetime(int seconds) { m_accessLifetime = seconds; }
    void setReuseInterval(int milliseconds) { m_reuseIntervalMs = milliseconds; }
    // Called when a provider sign-in signs a new user up, with the user id and the identity's
    // claims (name, email), so the backend can give the user what the hosted project's sign-up
    // trigger gives (a "profiles" row).
    void setSignUpHook(std::function<void(const QString &userId, const QJsonObject &identityData)> hook)
    {
        m_signUpHook = std::move(hook);
    }
    // Loads users, sessions, refresh tokens and the signing secret from the store, and writes
    // every later change of them there.
    void attachStore(LocalStore *store);
    // A transaction's start, and its failed end: what the transaction changed in memory goes
    // back to how it was (users, sessions and refresh tokens as the store holds them, sign-in
    // flows as they were at begin()), as the tables' rows do.
    void begin();
    void rollback();

    // The cookie ("name=value") a browser signed in at the stand-in's `provider` as the user's
    // identity there holds: sent to the provider's page, it signs that identity in. Empty when
    // the user has no identity of the provider.
    QByteArray providerCookie(const QString &userId, const QString &provider) const;
    // The addresses a sign-in may send its code to besides the backend itself and loopback
    // addresses: the app's registered callback.
    void setRedirectUrls(const QStringList &urls) { m_redirectUrls = urls; }

    struct Bearer {
        enum class Kind { None, Key, Valid, Expired, Invalid };
        Kind kind = Kind::None;
        QString userId;
        QString sessionId;
    };
    // Classifies the request's Authorization header.
    Bearer bearer(const RecordedRequest &request, const QString &publishableKey) const;
    std::optional<QString> userForAccessToken(const QString &token) const;

    QJsonObject createSession(const QString &userId);
    QJsonObject userJson(const QString &userId) const;

    // `path` is the part after "/auth/v1" (e.g. "/token").
    Reply handle(const RecordedRequest &request, const QString &path, const QString &publishableKey);

private:
    struct Identity {
        QString identityId;
        QString providerId;
        QString provider;
        QJsonObject data;
        QDateTime createdAt;
        QDateTime lastSignInAt;
    };
    struct User {
        QString id;
        QString email;
        QString password;           // a salted digest (hashPassword), empty when none was set
        QJsonObject userMetadata;
        QList<Identity> identities;
        QDateTime createdAt;
        QDateTime updatedAt;
        QDateTime lastSignInAt;
    };
    struct Session {
        QString userId;
        QString refreshToken;       // the current one
    };
    struct RefreshToken {
        QString sessionId;
        bool used = false;
        qint64 usedAtMs = 0;
    };
    // One browser sign-in or link, from /authorize to the code's exchange.
    struct Flow {
        QString linkUserId;         // set when linking an identity
        QString provider;
        QString challenge;          // S256 of the verifier the exchange must bring
        QString redirectTo;
        QString subject;            // the provider account that signed in at the provider's step
        QString code;               // issued by that step, once
        qint64 createdMs = 0;
    };
    struct Claims {
        QString userId;
        QString sessionId;
        qint64 exp = 0;
    };

    std::optional<Claims> decode(const QString &token) const;
    QString issueAccessToken(const User &user, const QString &sessionId) const;
    QString newRefreshToken(const QString &sessionId);
    QJsonObject sessionReply(const QString &userId, const QString &sessionId, const QString &refreshToken);
    User *userById(const QString &id);
    const User *userById(const QString &id) const;
    QJsonObject identityJson(const User &user, const Identity &identity) const;
    Identity makeIdentity(const User &user, const QString &provider, const QJsonObject &data) const;
    // The user whose identity `subject` of `provider` is, or empty.
    QString identityOwner(const QString &provider, const QString &subject) const;
    // A first sign-in with a provider account: a new user with that identity.
    QString signUp(const QString &provider, const QString &subject);
    // The provider account the browser's cookie names (checked against its signature), or none.
    std::optional<QString> cookieSubject(const RecordedRequest &browser, const QString &provider) const;
    QByteArray cookieValue(const QString &provider, const QString &subject) const;
    bool allowedRedirect(const QString &url) const;
    void pruneFlows();
    Reply providerStep(const QString &flowId, const RecordedRequest &browser);
    void load();
    void revokeSession(const QString &sessionId);
    QString hashPassword(const QString &password) const;
    static bool verifyPassword(const QString &stored, const QString &given);
    void saveUser(const User &user);
    void saveSession(const QString &sessionId);
    void saveRefreshToken(const QString &token);

    Reply authError(const RecordedRequest &request, int status, const QString &code, const QString &message) const;
    Reply token(const RecordedRequest &request);
    Reply authorize(const RecordedRequest &request, const QString &linkUserId, bool linking);
    Reply continueFlow(const RecordedRequest &request);

    std::function<QUrl()> m_baseUrl;
    std::function<void(const QString &, const QJsonObject &)> m_signUpHook;
    LocalStore *m_store = nullptr;
    QByteArray m_secret;
    int m_accessLifetime = 3600;
    // As the hosted auth: a reply lost on its way leaves the client a short while to send the
    // same token again and still get the session's current tokens.
    int m_reuseIntervalMs = 10000;
    QList<User> m_users;
    QHash<QString, Session> m_sessions;
    QHash<QString, RefreshToken> m_refreshTokens;
    QHash<QString, Flow> m_flows;          // by flow id
    QHash<QString, QString> m_flowByCode;  // code -> flow id
    QHash<QString, Flow> m_flowsAtBegin;
    QHash<QString, QString> m_flowByCodeAtBegin;
    QStringList m_redirectUrls;
};

// The "profiles" row a new user gets at sign-up, as the hosted project's trigger makes it: the
// display name from the identity's claims ("full_name", "name", else the e-mail's local part) and
// a handle made from the e-mail that no other row uses. Nothing when the user already has a row
// or the backend has no "profiles" table with a "user_id" column.
void insertSignUpProfile(LocalTables &tables, const QString &userId, const QJsonObject &identityData);

} // namespace kestro::localbackend::detail
