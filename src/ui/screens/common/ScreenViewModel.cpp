/*
 * Implements the base page view model. setEnvironment wires the signed-in profile once. startLoad
 * and cancelLoad drive the page's one ScreenLoad, whose load() runs the subclass body through
 * runBody and then afterLoad. Every change of loading, message or content goes through
 * updateState, which derives the drawn State. m_errorWrites is shared between setErrorMessage and
 * runBody, so a body's own message survives the clear that follows it.
 */
#include "ScreenViewModel.h"

#include "base/Notifying.h"
#include "environment/AppEnvironment.h"
#include "services/accounts/AuthViewModel.h"

#include <utility>

namespace kestro {

ScreenViewModel::ScreenViewModel(QObject *parent)
    : QObject(parent)
{
}

ScreenViewModel::~ScreenViewModel()
{
    // The running load is cancelled here, before any member is destroyed.
    m_load.cancel();
}

AppEnvironment *ScreenViewModel::environment() const
{
    return m_environment;
}

void ScreenViewModel::setEnvironment(AppEnvironment *environment)
{
    // Only the first non-null environment counts, so the profile connection is made once.
    if (m_environment || !environment)
        return;
    m_environment = environment;
    AuthViewModel *auth = &environment->authViewModel();
    m_profile = auth->profileID();
    // The current profile becomes the claims' first owner here, so onProfileChanged compares later
    // profiles against it.
    m_claims.changeProfile(m_profile);
    connect(auth, &AuthViewModel::profileIDChanged, this, &ScreenViewModel::onProfileChanged);
    environmentReady();
    emit environmentChanged();
    // Signed out, viewerProfileId stays empty as before, so there is nothing to announce.
    if (m_profile)
        emit viewerProfileIdChanged();
}

void ScreenViewModel::setReloadsOnProfileChange(bool reloads)
{
    m_reloadsOnProfileChange = reloads;
}

void ScreenViewModel::setFailureReplacesContent(bool replaces)
{
    m_failureReplacesContent = replaces;
    updateState();
}

std::optional<QUuid> ScreenViewModel::signedInProfile() const
{
    if (!m_environment)
        return std::nullopt;
    return m_environment->authViewModel().profileID();
}

QString ScreenViewModel::viewerProfileId() const
{
    const std::optional<QUuid> profile = signedInProfile();
    return profile ? profile->toString(QUuid::WithoutBraces) : QString();
}

void ScreenViewModel::onProfileChanged()
{
    const std::optional<QUuid> profile = signedInProfile();
    // Two nullopts compare equal too, so staying signed out does nothing.
    if (profile == m_profile)
        return;
    m_profile = profile;
    // Kept so isAnotherAccount() can answer inside profileChanged().
    m_anotherAccount = m_claims.changeProfile(profile);
    if (m_reloadsOnProfileChange) {
        // What the running load reads belongs to the previous profile: it writes nothing more.
        m_load.supersede();
        // The superseded load may no longer end the loading state itself, so it is ended here.
        setLoading(false);
    }
    profileChanged();
    updateState();
    emit viewerProfileIdChanged();
    // A page off display reloads on its next startLoad instead.
    if (m_reloadsOnProfileChange && m_onDisplay)
        startLoad();
}

void ScreenViewModel::startOver()
{
    m_load.supersede();
    // With no entries and no message, updateState now answers Loading again.
    m_hasLoaded = false;
    setErrorMessage(std::nullopt);
    updateState();
    if (m_onDisplay)
        startLoad();
}

void ScreenViewModel::setLoading(bool loading)
{
    if (assignNotifying(m_isLoading, loading, this, &ScreenViewModel::isLoadingChanged))
        updateState();
}

void ScreenViewModel::setErrorMessage(const std::optional<QString> &text)
{
    // Only set messages are counted; a clear leaves the count alone.
    if (text)
        ++m_errorWrites;
    if (assignNotifying(m_errorMessage, text, this, &ScreenViewModel::errorMessageChanged))
        updateState();
}

void ScreenViewModel::updateState()
{
    State state = State::Content;
    if (isEmpty()) {
        // Before the first load ends, an empty page spins. After a failed first load (hasLoaded
        // set, message set) it shows Error. After an empty success it shows Empty. While content
        // is being read it spins even with a message.
        if ((!m_hasLoaded && !m_errorMessage) || isReadingContent())
            state = State::Loading;
        else if (m_errorMessage)
            state = State::Error;
        else
            state = State::Empty;
    } else if (m_failureReplacesContent && m_errorMessage) {
        state = State::Error;
    }
    assignNotifying(m_state, state, this, &ScreenViewModel::stateChanged);
}

QCoro::Task<void> ScreenViewModel::runBody(CancellationToken token, Ticket ticket)
{
    QPointer<ScreenViewModel> self(this);
    // For example, the count is 3 here; a body that sets "not found" makes it 4, so it is not
    // cleared below.
    const quint64 errorWrites = m_errorWrites;
    co_await loadBody(token, ticket);
    // The model may be gone after the await, and a newer load may own the message now.
    if (self && m_load.isCurrent(ticket) && m_errorWrites == errorWrites)
        setErrorMessage(std::nullopt);
}

QCoro::Task<void> ScreenViewModel::afterLoad(CancellationToken token, Ticket ticket)
{
    Q_UNUSED(token);
    Q_UNUSED(ticket);
    co_return;
}

QCoro::Task<void> ScreenViewModel::load(CancellationToken token)
{
    if (!canLoad() || !prepareLoad())
        co_return;
    QPointer<ScreenViewModel> self(this);
    Ticket ticket = 0;
    // The body lambda writes, through this pointer, the ticket this call received; it lives in
    // this coroutine's frame across the await.
    Ticket *const ran = &ticket;
    co_await m_load.run(
        this, m_lifetime, token,
        [this, ran](CancellationToken t, Ticket started) -> QCoro::Task<void> {
            *ran = started;
            return runBody(t, started);
        },
        [this](bool loading) {
            // hasLoaded is set before setLoading, so the updateState inside it already sees the
            // load as ended.
            if (!loading)
                m_hasLoaded = true;
            setLoading(loading);
        },
        [this](const QString &message) { setErrorMessage(message); });
    // A replaced load leaves what follows to the newer one.
    if (!self || !m_load.isCurrent(ticket))
        co_return;
    const Lifetime::Scope scope = m_lifetime.scope(token);
    try {
        co_await afterLoad(scope.token(), ticket);
    } catch (...) {
        // Cancelled, replaced or the model gone: nothing to show.
    }
}

void ScreenViewModel::startLoad()
{
    // shown() runs only on the change to on-display, and even when canLoad() is false, so a later
    // profile change can start the load.
    if (!std::exchange(m_onDisplay, true))
        shown();
    if (!canLoad())
        return;
    m_load.start([this](CancellationToken token) { return load(token); });
}

void ScreenViewModel::cancelLoad()
{
    // hidden() follows the cancel and runs only if the page was shown.
    const bool wasOnDisplay = std::exchange(m_onDisplay, false);
    m_load.cancel();
    if (wasOnDisplay)
        hidden();
}

} // namespace kestro
