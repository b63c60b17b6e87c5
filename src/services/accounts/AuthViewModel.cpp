#include "services/accounts/AuthViewModel.h"

#include "backend/BackendClient.h"
#include "backend/auth/AuthClient.h"
#include "base/ErrorHelpers.h"
#include "base/Log.h"
#include "services/accounts/AuthService.h"
#include "services/accounts/BrowserStepAside.h"

#include "base/Backoff.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTextBoundaryFinder>

namespace kestro {

namespace {

// The share of a pause between profile reads that is left to chance, so the clients that lost
// the backend together do not all return in the same instant.
constexpr double kProfileRetryJitter = 0.3;
// However often the backend is reached meanwhile, reads of a missing profile are this far apart.
constexpr qint64 kProfileReadSpacingMs = 1000;

QString firstCharacter(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text.left(1);
}

} // namespace

QString signInFailureMessage(std::exception_ptr error)
{
    QString description;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        description = errorDescription(e);
    } catch (...) {
        return userFacingMessage(error);
    }
    const QString lowered = description.toLower();
    if (lowered.contains(QLatin1String("invalid login")) || lowered.contains(QLatin1String("invalid credentials")))
        return QStringLiteral("メールアドレスまたはパスワードが正しくありません");
    if (lowered.contains(QLatin1String("email not confirmed")))
        return QStringLiteral("メールアドレスの確認が完了していません");
    return userFacingMessage(error);
}

AuthViewModel::AuthViewModel(AuthService &authService, QObject *parent)
    : QObject(parent)
    , m_authService(&authService)
    , m_avatarInitial(avatarInitialFor(std::nullopt, std::nullopt))
{
    backend::BackendClient &client = authService.client();
    connect(&client.auth(), &backend::AuthClient::authStateChanged, this,
            [this](backend::AuthClient::Event event) { onAuthStateChanged(int(event)); });
    connect(&client.network(), &QNetworkAccessManager::finished, this, &AuthViewModel::onReplyFinished);
}

AuthViewModel::~AuthViewModel()
{
    stopProfileFollowUp();
}

QString AuthViewModel::sessionEndedText()
{
    return QStringLiteral("セッションが終了しました。もう一度ログインしてください。");
}

void AuthViewModel::setProfileRetryDelays(std::chrono::milliseconds base, std::chrono::milliseconds cap)
{
    m_profileRetryBase = base;
    m_profileRetryCap = cap;
}

QString AuthViewModel::phaseName() const
{
    switch (m_phase) {
    case Phase::SignedOut:
        return QStringLiteral("signedOut");
    case Phase::SignedIn:
        return QStringLiteral("signedIn");
    case Phase::Booting:
        break;
    }
    return QStringLiteral("booting");
}

QString AuthViewModel::profileIDText() const
{
    return m_profileID ? m_profileID->toString(QUuid::WithoutBraces) : QString();
}

QString AuthViewModel::activeOAuthProviderName() const
{
    return m_activeOAuthProvider ? rawValue(*m_activeOAuthProvider) : QString();
}

QString AuthViewModel::avatarInitialFor(const std::optional<QString> &displayName, const std::optional<QString> &email)
{
    for (const std::optional<QString> *candidate : {&displayName, &email}) {
        if (!*candidate)
            continue;
        const QString trimmed = (*candidate)->trimmed();
        if (!trimmed.isEmpty())
            return firstCharacter(trimmed).toUpper();
    }
    return QStringLiteral("?");
}

QString AuthViewModel::avatarInitial() const
{
    return m_avatarInitial;
}

// ---- writes that notify only on change --------------------------------------------------------

template <typename T, typename Signal>
static bool assign(T &field, const T &value, AuthViewModel *owner, Signal signal)
{
    if (field == value)
        return false;
    field = value;
    emit(owner->*signal)();
    return true;
}

void AuthViewModel::setPhase(Phase phase)
{
    assign(m_phase, phase, this, &AuthViewModel::phaseChanged);
}

void AuthViewModel::setSessionEndedNotice(const std::optional<QString> &value)
{
    assign(m_sessionEndedNotice, value, this, &AuthViewModel::sessionEndedNoticeChanged);
}

void AuthViewModel::setEmail(const std::optional<QString> &value)
{
    if (assign(m_email, value, this, &AuthViewModel::emailChanged))
        updateAvatarInitial();
}

void AuthViewModel::setProfileID(const std::optional<QUuid> &value)
{
    assign(m_profileID, value, this, &AuthViewModel::profileIDChanged);
}

void AuthViewModel::setAvatarGradient(const std::optional<QString> &value)
{
    assign(m_avatarGradient, value, this, &AuthViewModel::avatarGradientChanged);
}

void AuthViewModel::setDisplayName(const std::optional<QString> &value)
{
    if (assign(m_displayName, value, this, &AuthViewModel::displayNameChanged))
        updateAvatarInitial();
}

void AuthViewModel::setHandle(const std::optional<QString> &value)
{
    assign(m_handle, value, this, &AuthViewModel::handleChanged);
}

void AuthViewModel::setErrorMessage(const std::optional<QString> &value)
{
    assign(m_errorMessage, value, this, &AuthViewModel::errorMessageChanged);
}

void AuthViewModel::setBusy(bool value)
{
    assign(m_isBusy, value, this, &AuthViewModel::isBusyChanged);
}

void AuthViewModel::setActiveOAuthProvider(const std::optional<AuthOAuthProvider> &value)
{
    assign(m_activeOAuthProvider, value, this, &AuthViewModel::activeOAuthProviderChanged);
}

void AuthViewModel::setSuppressLoginSheetForOAuth(bool value)
{
    assign(m_suppressLoginSheetForOAuth, value, this, &AuthViewModel::suppressLoginSheetForOAuthChanged);
}

void AuthViewModel::updateAvatarInitial()
{
    assign(m_avatarInitial, avatarInitialFor(m_displayName, m_email), this, &AuthViewModel::avatarInitialChanged);
}

void AuthViewModel::apply(const AuthSession &session)
{
    setEmail(session.email);
    setProfileID(session.profileID);
    setAvatarGradient(session.avatarGradient);
    setDisplayName(session.displayName);
    setHandle(session.handle);
}

void AuthViewModel::enterSignedIn(const AuthSession &session)
{
    stopProfileFollowUp();
    setSessionEndedNotice(std::nullopt);
    apply(session);
    setPhase(Phase::SignedIn);
    if (!m_profileID)
        startProfileFollowUp();
}

void AuthViewModel::clearProfileFields()
{
    stopProfileFollowUp();
    setEmail(std::nullopt);
    setProfileID(std::nullopt);
    setAvatarGradient(std::nullopt);
    setDisplayName(std::nullopt);
    setHandle(std::nullopt);
}

void AuthViewModel::resetOAuthFlags()
{
    setBusy(false);
    setActiveOAuthProvider(std::nullopt);
    setSuppressLoginSheetForOAuth(false);
}

// ---- operations -------------------------------------------------------------------------------

QCoro::Task<void> AuthViewModel::bootstrap()
{
    QPointer<AuthViewModel> self(this);
    std::optional<AuthSession> session;
    try {
        auto restoring = m_lifetime(m_authService->currentSession(m_lifetime.token()));
        session = co_await std::move(restoring);
    } catch (...) {
        // Only a cancellation gets here (the restore itself never fails): the owner is gone.
        log::dropped(log::auth(), "restoring the session at start");
        co_return;
    }
    if (!self)
        co_return;
    if (session) {
        enterSignedIn(*session);
    } else {
        setPhase(Phase::SignedOut);
    }
}

QCoro::Task<void> AuthViewModel::signIn(QString email, QString password)
{
    QPointer<AuthViewModel> self(this);
    setErrorMessage(std::nullopt);
    setBusy(true);
    try {
        auto signingIn = m_lifetime(m_authService->signIn(std::move(email), std::move(password), m_lifetime.token()));
        const AuthSession session = co_await std::move(signingIn);
        enterSignedIn(session);
        setBusy(false);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self)
            co_return;
        if (!isCancellationError(failure))
            setErrorMessage(signInFailureMessage(failure));
        setBusy(false);
    }
}

QCoro::Task<void> AuthViewModel::signInWithOAuth(AuthOAuthProvider provider)
{
    QPointer<AuthViewModel> self(this);
    setErrorMessage(std::nullopt);
    setBusy(true);
    setActiveOAuthProvider(provider);
    setSuppressLoginSheetForOAuth(true);

    const auto flow = std::make_shared<CancellationSource>(m_lifetime.token());
    m_oauthFlow = flow;
    auto pausing = stepAsideForBrowser(flow->token());
    const bool proceed = co_await std::move(pausing);
    if (!self)
        co_return;

    // A cancel during the pause stops here, before any browser opens. Later it reaches the
    // browser through the service; once the browser has handed back its callback the sign-in
    // is the user's and runs to its end, so the session the client then holds is the one shown.
    if (proceed) {
        try {
            auto signingIn = m_lifetime(m_authService->signInWithOAuth(provider, m_lifetime.token()));
            const AuthSession session = co_await std::move(signingIn);
            enterSignedIn(session);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (!self)
                co_return;
            if (!isCancellationError(failure))
                setErrorMessage(signInFailureMessage(failure));
        }
    }
    if (m_oauthFlow == flow)
        m_oauthFlow.reset();
    resetOAuthFlags();
}

void AuthViewModel::cancelOAuth()
{
    setErrorMessage(std::nullopt);
    if (const auto flow = std::exchange(m_oauthFlow, nullptr))
        flow->cancel();
    m_authService->cancelActiveOAuthFlow();
    resetOAuthFlags();
}

namespace {

// Awaits `step` and then wakes whoever waits on `done`; its failures stay here.
QCoro::Task<void> runStep(std::function<QCoro::Task<void>()> step, std::shared_ptr<CancellationSource> done)
{
    try {
        auto running = step();
        co_await std::move(running);
    } catch (...) {
        log::dropped(log::auth(), "finishing what must reach the backend before the sign-out");
    }
    done->cancel();
}

} // namespace

QCoro::Task<void> AuthViewModel::runBeforeSignOut()
{
    // The step's own limits do not cover everything it may wait on (a request that joins a token
    // refresh already under way waits for that refresh): the sign-out bounds the whole step.
    const auto done = std::make_shared<CancellationSource>(m_lifetime.token());
    detach(runStep(m_beforeSignOut, done));
    try {
        co_await sleepFor(m_beforeSignOutLimit, done->token());
    } catch (const CancelledError &) {
        // The step ended (or the view model went).
    }
}

QCoro::Task<void> AuthViewModel::signOut()
{
    QPointer<AuthViewModel> self(this);
    m_signingOut = true;
    // A profile read still under way would land during the sign-out and sign the profile in
    // again (the shell binds what follows it, the playback link among them): it ends first.
    stopProfileFollowUp();
    if (m_beforeSignOut) {
        auto preparing = runBeforeSignOut();
        co_await std::move(preparing);
        if (!self)
            co_return;
    }
    try {
        auto signingOut = m_lifetime(m_authService->client().auth().signOut(backend::SignOutScope::Global,
                                                                             m_lifetime.token()));
        co_await std::move(signingOut);
    } catch (...) {
        // The backend could not be told (offline, refused): the local session is gone all the
        // same, so the user is signed out here.
        log::dropped(log::auth(), "telling the backend about the sign-out");
    }
    if (!self)
        co_return;
    m_signingOut = false;
    clearProfileFields();
    setPhase(Phase::SignedOut);
}

// ---- following the backend's session ----------------------------------------------------------

void AuthViewModel::onAuthStateChanged(int event)
{
    switch (backend::AuthClient::Event(event)) {
    case backend::AuthClient::Event::SignedOut:
        // The session ended without the user asking (revoked elsewhere, a refresh refused for
        // good): the app shows the truth at once, and says why, once. Before start-up is done
        // the restore reports it; the user's own sign-out clears the state itself.
        if (m_signingOut || m_phase != Phase::SignedIn)
            return;
        setSessionEndedNotice(sessionEndedText());
        clearProfileFields();
        setPhase(Phase::SignedOut);
        return;
    case backend::AuthClient::Event::TokenRefreshed:
        // The auth server answered: a profile that is still missing may be readable now.
        retryProfileRead();
        return;
    case backend::AuthClient::Event::SignedIn:
        return;
    }
}

void AuthViewModel::onReplyFinished(QNetworkReply *reply)
{
    if (!m_profileWake || !reply)
        return;
    // Any answer from the backend (a screen's reload, the feed) means it can be reached again.
    const QUrl &backendUrl = m_authService->client().baseUrl();
    if (reply->url().host() != backendUrl.host() || reply->url().port() != backendUrl.port())
        return;
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return;
    retryProfileRead();
}

void AuthViewModel::retryProfileRead()
{
    if (!m_profileWake)
        return;
    if (QDateTime::currentMSecsSinceEpoch() - m_lastProfileReadMs < kProfileReadSpacingMs)
        return;
    std::exchange(m_profileWake, nullptr)->cancel();
}

void AuthViewModel::startProfileFollowUp()
{
    stopProfileFollowUp();
    m_profileFollowUp = std::make_shared<CancellationSource>(m_lifetime.token());
    detach(followMissingProfile(m_profileFollowUp->token()));
}

void AuthViewModel::stopProfileFollowUp()
{
    m_profileWake.reset();
    if (const auto followUp = std::exchange(m_profileFollowUp, nullptr))
        followUp->cancel();
}

QCoro::Task<void> AuthViewModel::followMissingProfile(CancellationToken token)
{
    QPointer<AuthViewModel> self(this);
    // The read that found no profile has just failed: the first retry waits too.
    m_lastProfileReadMs = QDateTime::currentMSecsSinceEpoch();
    for (int failures = 1;; ++failures) {
        const auto wake = std::make_shared<CancellationSource>(token);
        m_profileWake = wake;
        try {
            co_await sleepFor(backoffDelay(failures, m_profileRetryBase, m_profileRetryCap, kProfileRetryJitter),
                              wake->token());
        } catch (const CancelledError &) {
            // Woken early, or stopped: the token tells which.
        }
        if (!self || token.isCancelled())
            co_return;
        if (m_profileWake == wake)
            m_profileWake.reset();
        m_lastProfileReadMs = QDateTime::currentMSecsSinceEpoch();
        try {
            auto reading = m_lifetime(m_authService->reloadProfile(token));
            const AuthSession session = co_await std::move(reading);
            if (!self || token.isCancelled() || m_phase != Phase::SignedIn)
                co_return;
            // Read at last (or known to be absent): every screen that follows the profile
            // id loads for it now.
            apply(session);
            m_profileFollowUp.reset();
            co_return;
        } catch (...) {
            if (!self || token.isCancelled())
                co_return;
            log::dropped(log::auth(), "reading the signed-in user's profile again");
        }
    }
}

void AuthViewModel::startBootstrap()
{
    detach(bootstrap());
}

void AuthViewModel::startSignIn(const QString &email, const QString &password)
{
    detach(signIn(email, password));
}

void AuthViewModel::startSignInWithOAuth(const QString &provider)
{
    if (const auto parsed = authOAuthProviderFromRaw(provider))
        detach(signInWithOAuth(*parsed));
}

void AuthViewModel::startSignOut()
{
    detach(signOut());
}

void AuthViewModel::dismissSessionEndedNotice()
{
    setSessionEndedNotice(std::nullopt);
}

} // namespace kestro
