#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "services/accounts/AccountsModels.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

class QNetworkReply;

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestro {

class AuthService;

// The application-wide sign-in state: whether start-up has restored the session (`phase`), who
// is signed in (the profile fields), and what a running sign-in is doing (busy, provider, the
// login sheet kept out of the way while the browser shows a provider's page).
//
// It follows the backend's session: when the auth server ends it (signed out elsewhere, a refresh
// refused for good) the app goes signed out once, with a short notice that the session ended.
// A signed-in user whose profile could not be read has it read again (backend reached again,
// on a growing pause) until it is known, so every screen that follows the profile loads.
//
// Every property notifies only when its value changes. Optional texts read as "" in QML when
// absent; C++ callers get the optionals. Main thread only.
class AuthViewModel : public QObject {
    Q_OBJECT
    // "booting", "signedOut" or "signedIn".
    Q_PROPERTY(QString phase READ phaseName NOTIFY phaseChanged)
    Q_PROPERTY(QString email READ emailText NOTIFY emailChanged)
    Q_PROPERTY(QString profileID READ profileIDText NOTIFY profileIDChanged)
    Q_PROPERTY(QString avatarGradient READ avatarGradientText NOTIFY avatarGradientChanged)
    Q_PROPERTY(QString displayName READ displayNameText NOTIFY displayNameChanged)
    Q_PROPERTY(QString handle READ handleText NOTIFY handleChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    // "google", "apple", or "" when no OAuth sign-in runs.
    Q_PROPERTY(QString activeOAuthProvider READ activeOAuthProviderName NOTIFY activeOAuthProviderChanged)
    Q_PROPERTY(bool suppressLoginSheetForOAuth READ suppressLoginSheetForOAuth NOTIFY suppressLoginSheetForOAuthChanged)
    // The letter of the avatar when no image is shown.
    Q_PROPERTY(QString avatarInitial READ avatarInitial NOTIFY avatarInitialChanged)
    // Set when the backend ended the session (not by the user's own sign-out); "" otherwise.
    // Cleared by the next sign-in or by dismissSessionEndedNotice().
    Q_PROPERTY(QString sessionEndedNotice READ sessionEndedNoticeText NOTIFY sessionEndedNoticeChanged)

public:
    enum class Phase { Booting, SignedOut, SignedIn };
    Q_ENUM(Phase)

    explicit AuthViewModel(AuthService &authService, QObject *parent = nullptr);
    ~AuthViewModel() override;

    AuthService &authService() const { return *m_authService; }

    Phase phase() const { return m_phase; }
    QString phaseName() const;
    const std::optional<QString> &email() const { return m_email; }
    const std::optional<QUuid> &profileID() const { return m_profileID; }
    const std::optional<QString> &avatarGradient() const { return m_avatarGradient; }
    const std::optional<QString> &displayName() const { return m_displayName; }
    const std::optional<QString> &handle() const { return m_handle; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool isBusy() const { return m_isBusy; }
    const std::optional<AuthOAuthProvider> &activeOAuthProvider() const { return m_activeOAuthProvider; }
    bool suppressLoginSheetForOAuth() const { return m_suppressLoginSheetForOAuth; }
    QString avatarInitial() const;
    const std::optional<QString> &sessionEndedNotice() const { return m_sessionEndedNotice; }

    // The text of the notice shown when the backend ended the session.
    static QString sessionEndedText();

    // The pauses between reads of a missing profile: `base` doubled per failed read, at most
    // `cap` (jittered). Defaults 2 s and 60 s.
    void setProfileRetryDelays(std::chrono::milliseconds base, std::chrono::milliseconds cap);

    // Restores the stored session and leaves booting.
    QCoro::Task<void> bootstrap();
    // Password sign-in with the texts as given (the login sheet trims the e-mail).
    QCoro::Task<void> signIn(QString email, QString password);
    // Sign-in in the browser. The login sheet steps aside first (suppressLoginSheetForOAuth), the
    // flow starts 0.35 s later; a cancelOAuth() before then stops it before any browser opens,
    // one while the page shows ends the browser's part. Once the browser has handed back its
    // callback, the sign-in runs to its end: the session the client then holds is shown.
    QCoro::Task<void> signInWithOAuth(AuthOAuthProvider provider);
    // Signs out everywhere on the backend when it can, and locally in every case.
    QCoro::Task<void> signOut();
    // Work a sign-out awaits first, while the session still holds (the playback row's stop);
    // its failure does not hold the sign-out up, and the sign-out waits for it
    // beforeSignOutLimit at most (5 s), whatever it awaits. A step still running then goes on
    // alone: the sign-out that follows may end its session under it.
    void setBeforeSignOut(std::function<QCoro::Task<void>()> step) { m_beforeSignOut = std::move(step); }
    void setBeforeSignOutLimit(std::chrono::milliseconds limit) { m_beforeSignOutLimit = limit; }

    // For QML: each starts its operation and returns at once.
    Q_INVOKABLE void startBootstrap();
    Q_INVOKABLE void startSignIn(const QString &email, const QString &password);
    // `provider` is "google" or "apple"; any other text is ignored.
    Q_INVOKABLE void startSignInWithOAuth(const QString &provider);
    Q_INVOKABLE void cancelOAuth();
    Q_INVOKABLE void startSignOut();
    Q_INVOKABLE void dismissSessionEndedNotice();
    // Reads a missing profile now instead of after the running pause (a screen's reload).
    Q_INVOKABLE void retryProfileRead();

    // The letter for a display name and e-mail: the first character of the trimmed display name,
    // else of the trimmed e-mail, else "?", upper-cased.
    static QString avatarInitialFor(const std::optional<QString> &displayName, const std::optional<QString> &email);

signals:
    void phaseChanged();
    void emailChanged();
    void profileIDChanged();
    void avatarGradientChanged();
    void displayNameChanged();
    void handleChanged();
    void errorMessageChanged();
    void isBusyChanged();
    void activeOAuthProviderChanged();
    void suppressLoginSheetForOAuthChanged();
    void avatarInitialChanged();
    void sessionEndedNoticeChanged();

private:
    QString emailText() const { return m_email.value_or(QString()); }
    QString profileIDText() const;
    QString avatarGradientText() const { return m_avatarGradient.value_or(QString()); }
    QString displayNameText() const { return m_displayName.value_or(QString()); }
    QString handleText() const { return m_handle.value_or(QString()); }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    QString activeOAuthProviderName() const;
    QString sessionEndedNoticeText() const { return m_sessionEndedNotice.value_or(QString()); }

    void setPhase(Phase phase);
    void setEmail(const std::optional<QString> &value);
    void setProfileID(const std::optional<QUuid> &value);
    void setAvatarGradient(const std::optional<QString> &value);
    void setDisplayName(const std::optional<QString> &value);
    void setHandle(const std::optional<QString> &value);
    void setErrorMessage(const std::optional<QString> &value);
    void setBusy(bool value);
    void setActiveOAuthProvider(const std::optional<AuthOAuthProvider> &value);
    void setSuppressLoginSheetForOAuth(bool value);
    void updateAvatarInitial();
    void setSessionEndedNotice(const std::optional<QString> &value);
    void apply(const AuthSession &session);
    // Applies a session that signs the user in, then follows up a profile that is missing.
    void enterSignedIn(const AuthSession &session);
    void clearProfileFields();
    void resetOAuthFlags();
    void onAuthStateChanged(int event);
    void onReplyFinished(QNetworkReply *reply);
    void startProfileFollowUp();
    void stopProfileFollowUp();
    QCoro::Task<void> followMissingProfile(CancellationToken token);
    // Runs the before-sign-out step, for beforeSignOutLimit at most.
    QCoro::Task<void> runBeforeSignOut();

    AuthService *m_authService;
    Phase m_phase = Phase::Booting;
    std::optional<QString> m_email;
    std::optional<QUuid> m_profileID;
    std::optional<QString> m_avatarGradient;
    std::optional<QString> m_displayName;
    std::optional<QString> m_handle;
    std::optional<QString> m_errorMessage;
    bool m_isBusy = false;
    std::optional<AuthOAuthProvider> m_activeOAuthProvider;
    bool m_suppressLoginSheetForOAuth = false;
    QString m_avatarInitial;
    std::optional<QString> m_sessionEndedNotice;
    // The user's own sign-out runs: the session's end is not news to them.
    bool m_signingOut = false;
    std::function<QCoro::Task<void>()> m_beforeSignOut;
    std::chrono::milliseconds m_beforeSignOutLimit{5000};
    // The reads of a missing profile: stopped by a profile, a sign-out or a new sign-in; each pause
    // between reads can be cut short through m_profileWake.
    std::shared_ptr<CancellationSource> m_profileFollowUp;
    std::shared_ptr<CancellationSource> m_profileWake;
    qint64 m_lastProfileReadMs = 0;
    std::chrono::milliseconds m_profileRetryBase{2000};
    std::chrono::milliseconds m_profileRetryCap{60000};
    // The pause before an OAuth sign-in's browser opens, which cancelOAuth() ends.
    std::shared_ptr<CancellationSource> m_oauthFlow;
    Lifetime m_lifetime;
};

// The one line a failed sign-in shows: the backend's refusals of a password in Japanese, every
// other failure through userFacingMessage.
QString signInFailureMessage(std::exception_ptr error);

} // namespace kestro
