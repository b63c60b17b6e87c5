#pragma once

#include "backend/Http.h"
#include "backend/SharedFlight.h"
#include "backend/auth/Session.h"
#include "backend/auth/SessionStorage.h"
#include "base/Cancellation.h"
#include "base/Errors.h"
#include "base/Lifetime.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace kestro::backend {

class BackendClient;

// An auth failure found on this side: no session, or an OAuth callback that reports an error or
// carries no code. `code` is the server's error code when the callback named one.
class AuthError : public KestroError {
public:
    AuthError(QString code, QString message);
    const QString &code() const noexcept { return m_code; }
    // The callback URL gave no usable result (it reported an error, carried no code, or no flow
    // waited for it).
    bool concernsCallback() const noexcept { return m_callback; }
    bool meansSignedOut() const noexcept override;

    static AuthError sessionMissing();
    // The callback named an error; only its (shortened) code is kept, never its description.
    static AuthError callbackError(const QString &code);
    static AuthError callbackWithoutCode();
    static AuthError noPendingFlow();

private:
    QString m_code;
    bool m_callback = false;
};

struct OAuthOptions {
    // Where the provider sends the browser back; empty: the client's configured redirect URL.
    QUrl redirectTo;
    // Space-separated provider scopes; empty: none.
    QString scopes;
    // Passed through to the provider, e.g. {"prompt", "consent"}.
    QueryItems queryParams;
};

enum class SignOutScope { Global, Local, Others };

// The auth server's protocol: sign-in, the session (stored, restored, refreshed), PKCE OAuth,
// the user with its identities, identity linking and sign-out. Tokens, codes and callback URLs
// are never logged.
class AuthClient : public QObject {
    Q_OBJECT
public:
    enum class Event { SignedIn, TokenRefreshed, SignedOut };
    Q_ENUM(Event)

    // Opens the authorization URL for the user and returns the URL the browser was sent back to.
    using LaunchHook = std::function<QCoro::Task<QUrl>(QUrl authorizationUrl)>;

    explicit AuthClient(BackendClient *client);
    ~AuthClient() override;

    // The session held in memory (restored or signed in), without any request or refresh.
    const std::optional<Session> &currentSession() const { return m_session; }
    // Whether the session's last change is still owed to the session storage.
    bool hasUnsavedSession() const { return m_unsaved; }

    // Reads the stored session (once per run) and refreshes it when it is close to expiry.
    // None when nothing is stored or the server rejected it; offline keeps the stored session.
    QCoro::Task<std::optional<Session>> restoreSession(CancellationToken token = {});
    // The current session, refreshed first when it is close to expiry. Throws
    // AuthError::sessionMissing when signed out, and the refresh's error when it could not be
    // refreshed and has already expired.
    QCoro::Task<Session> session(CancellationToken token = {});
    // Refreshes now (shared with any refresh already running). A refresh is refused for good,
    // and the session dropped, only when the auth server says so in its own JSON
    // (refresh_token_not_found, refresh_token_already_used, session_not_found, session_expired,
    // user_banned, invalid_grant); any other answer keeps the session for a later try, which
    // waits a jittered, growing pause (the same token must not go out again in a burst).
    QCoro::Task<Session> refreshSession(CancellationToken token = {});

    // Password sign-in; the new session is stored and announced as SignedIn.
    QCoro::Task<Session> signInWithPassword(QString email, QString password, CancellationToken token = {});

    // PKCE OAuth: builds the authorization URL, calls `launch` once with it, exchanges the code of
    // the callback URL it returns for a session, stores and returns it. A failure of `launch`
    // reaches the caller unchanged.
    QCoro::Task<Session> signInWithOAuth(QString provider, OAuthOptions options, LaunchHook launch,
                                         CancellationToken token = {});
    // Completes a PKCE flow begun here (a sign-in or an identity link) from its callback URL:
    // the code in its query (or the error in its query or fragment).
    QCoro::Task<Session> sessionFromUrl(QUrl callbackUrl, CancellationToken token = {});
    // Exchanges an authorization code with the verifier of the pending flow.
    QCoro::Task<Session> exchangeCodeForSession(QString authCode, CancellationToken token = {});
    // {base}/auth/v1/authorize with provider, redirect_to, scopes, the S256 challenge and the
    // provider's extra parameters.
    QUrl authorizeUrl(const QString &provider, const OAuthOptions &options, const QString &codeChallenge) const;

    // The signed-in user, with identities.
    QCoro::Task<User> user(CancellationToken token = {});
    QCoro::Task<QList<Identity>> userIdentities(CancellationToken token = {});
    // The provider's page that links a new identity to the signed-in user; finish the flow with
    // sessionFromUrl() on its callback.
    QCoro::Task<QUrl> linkIdentityUrl(QString provider, OAuthOptions options, CancellationToken token = {});
    // Removes an identity (by Identity::identityId) from the signed-in user.
    QCoro::Task<void> unlinkIdentity(QString identityId, CancellationToken token = {});

    // Revokes the sessions of `scope` on the server and, except for Others, always clears the
    // local session, even when the server cannot be reached; the server's failure is thrown
    // after the local session is gone (a session the server no longer knows counts as success).
    // An expired access token is refreshed first, so the revocation still reaches the server.
    QCoro::Task<void> signOut(SignOutScope scope = SignOutScope::Global, CancellationToken token = {});

    // The bearer for a request: the access token (refreshed first when close to expiry), or
    // empty when signed out. Throws AuthError::sessionMissing when the session it began with
    // ended while it refreshed and another user's began: the request was not theirs to send.
    QCoro::Task<QString> accessTokenForRequest(CancellationToken token);
    // After the server rejected `rejected`, a token of `user`'s: a newer token (refreshed now
    // unless a refresh already replaced it), or empty when there is none (a rejected refresh
    // signs out) or the session is now another user's.
    QCoro::Task<QString> renewRejectedToken(QString rejected, QString user);

    // The storage key of the session: "sb-<project ref>-auth-token".
    QString storageKey() const;

signals:
    // SignedIn and TokenRefreshed carry the new session, SignedOut an empty one.
    void authStateChanged(kestro::backend::AuthClient::Event event, const kestro::backend::Session &session);

private:
    HttpRequest authRequest(const QByteArray &method, const QString &path, const QueryItems &query,
                            const QJsonObject &body = {}) const;
    QCoro::Task<void> ensureLoaded();
    QCoro::Task<bool> loadStored();
    QCoro::Task<Session> performRefresh();
    QCoro::Task<Session> refreshShared();
    QCoro::Task<void> refreshQuietly();
    QCoro::Task<void> adopt(Session session, Event event);
    QCoro::Task<void> clearLocal();
    QCoro::Task<void> persist();
    QCoro::Task<bool> drainPersist();
    QCoro::Task<Session> exchange(QString authCode, QString verifier, CancellationToken token);
    // POST token?grant_type=… and adopt the session it returns.
    QCoro::Task<Session> grantSession(QString grantType, QJsonObject body, CancellationToken token);
    QCoro::Task<Session> requireFreshSession(CancellationToken token);
    // POST logout?scope=… with a current access token of the session.
    QCoro::Task<void> revokeOnServer(SignOutScope scope, CancellationToken token);
    bool needsRefresh(const Session &session, qint64 marginSeconds) const;
    // A refresh failed without a definitive answer and its retry is not due yet.
    bool isRefreshPaused() const;
    void noteRefreshFailure();
    void resetRefreshRetry();
    void onTick();
    void updateTicker();

    BackendClient *m_client;
    SessionStorage *m_storage;
    std::unique_ptr<SessionStorage> m_ownStorage;
    std::optional<Session> m_session;
    quint64 m_generation = 0;
    bool m_loaded = false;
    bool m_dirty = false;
    // The store failed the last save (or removal): it is owed and made again on the next tick.
    bool m_unsaved = false;
    QString m_pendingVerifier;
    // Refreshes that failed in a row without a definitive answer, and when the next may go out.
    int m_refreshFailures = 0;
    qint64 m_refreshRetryAtMs = 0;
    SharedFlight<bool> m_loadFlight;
    SharedFlight<Session> m_refreshFlight;
    SharedFlight<bool> m_persistFlight;
    QTimer m_ticker;
    // Last, so it goes first: an answer that arrives later finds it gone.
    Lifetime m_lifetime;
};

} // namespace kestro::backend

Q_DECLARE_METATYPE(kestro::backend::Session)
