#pragma once

#include "base/Cancellation.h"
#include "base/Errors.h"
#include "base/Lifetime.h"
#include "platform/webauth/WebAuthSession.h"
#include "services/accounts/AccountsModels.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

namespace kestro {

namespace backend {
class BackendClient;
}

// The sign-in flows' own refusals, each with the text users see.
class OAuthFlowError : public UserFacingError {
public:
    // "<provider> の連携情報が見つかりません"
    static OAuthFlowError identityNotFound(const QString &providerDisplayName);
    static OAuthFlowError missingRedirectScheme();
    static OAuthFlowError failedToStartSession();
    static OAuthFlowError missingCallbackURL();
    static OAuthFlowError cannotUnlinkLastIdentity();

private:
    OAuthFlowError(const char *caseName, QString message);
};

class OAuthFlowHolder;

// The one way the app uses the backend's sign-in: restores the stored session, signs in with a
// password or through a provider's page in the browser (PKCE), reads the user's "profiles" row,
// and lists, links and unlinks the user's sign-in identities.
//
// A browser flow waits for its callback URL, which the desktop hands back to the app (see
// handleOpenURL). Starting a flow ends the one before it; cancelActiveOAuthFlow() ends the one
// running, also while it is still being prepared (before any browser opens).
//
// Main thread only. The client must outlive the service.
class AuthService : public QObject {
    Q_OBJECT
public:
    explicit AuthService(backend::BackendClient &client, QUrl oauthRedirectURL = defaultRedirectURL(),
                         QObject *parent = nullptr);
    ~AuthService() override;

    static QUrl defaultRedirectURL();

    backend::BackendClient &client() const { return *m_client; }
    const QUrl &oauthRedirectURL() const { return m_oauthRedirectURL; }

    // The stored session (refreshed when needed) with the profile; none when nothing usable is
    // stored. Never fails, except with a cancellation of `token`.
    QCoro::Task<std::optional<AuthSession>> currentSession(CancellationToken token = {});
    // The signed-in session with its profile read now, for a session whose profile could not be
    // read before. Unlike currentSession() a failed read is thrown (offline, a refused token), as
    // is AuthError::sessionMissing when nobody is signed in; a user without a "profiles" row
    // gets a session without profile fields.
    QCoro::Task<AuthSession> reloadProfile(CancellationToken token = {});
    // Password sign-in; the backend's error is thrown unchanged. A failed profile read leaves the
    // profile fields absent.
    QCoro::Task<AuthSession> signIn(QString email, QString password, CancellationToken token = {});

    // Sign-in through the provider's page in the browser. A cancel (the user's, the token's,
    // cancelActiveOAuthFlow() or a newer flow) ends the browser's part with a cancellation; the
    // token's also ends the code exchange. Once the client holds the new session it is returned,
    // whatever is cancelled (a profile read called off leaves the profile fields absent).
    QCoro::Task<AuthSession> signInWithOAuth(AuthOAuthProvider provider, CancellationToken token = {});
    QCoro::Task<LinkedAccountsSnapshot> linkedAccounts(CancellationToken token = {});
    // Links an identity of `provider` to the signed-in user through the browser.
    QCoro::Task<void> linkIdentity(AuthOAuthProvider provider, CancellationToken token = {});
    // Refuses to remove the last identity (cannotUnlinkLastIdentity, checked first) or a
    // provider without identity (identityNotFound).
    QCoro::Task<void> unlinkIdentity(AuthOAuthProvider provider, CancellationToken token = {});
    // Ends the running or preparing browser flow with a cancellation; nothing when none runs.
    void cancelActiveOAuthFlow();
    // A browser flow is being prepared or waits for its callback.
    bool hasActiveOAuthFlow() const;

    // Hands a URL the desktop opened in the app to the waiting browser flow. Only a URL at the
    // flow's redirect address (scheme, host, port and path) completes it; anything else is
    // ignored and the flow keeps waiting. Returns whether it was handed over. Process-wide: needs no service instance, so main can connect it to the single-instance
    // hand-off directly.
    static bool handleOpenURL(const QUrl &url);

    // Where provider pages open (the user's browser by default).
    void setBrowserOpener(WebAuthSession::Opener opener);

private:
    struct ProfileRow;
    struct Operation;

    QCoro::Task<std::optional<ProfileRow>> fetchProfile(QUuid userID, CancellationToken token);
    QCoro::Task<AuthSession> makeAuthSession(QUuid userID, std::optional<QString> email, CancellationToken token);
    static AuthSession assemble(QUuid userID, std::optional<QString> email, const std::optional<ProfileRow> &row);
    QCoro::Task<QUrl> authenticateWithWeb(QUrl url, QString callbackScheme, std::shared_ptr<Operation> operation);
    std::shared_ptr<Operation> beginOperation(const CancellationToken &token);
    void endOperation(const std::shared_ptr<Operation> &operation);
    QString callbackScheme() const;

    backend::BackendClient *m_client;
    QUrl m_oauthRedirectURL;
    std::shared_ptr<OAuthFlowHolder> m_activeOAuthHolder;
    std::shared_ptr<Operation> m_operation;
    WebAuthSession::Opener m_opener;
};

} // namespace kestro
