#include "ui/shell/RootViewTasks.h"

#include "base/Log.h"
#include "environment/AppEnvironment.h"
#include "environment/FirstScreen.h"
#include "services/accounts/AuthViewModel.h"
#include "services/library/LikesViewModel.h"
#include "services/playback/PlaybackConnectService.h"
#include "services/playback/PlayerViewModel.h"

namespace kestro {

RootViewTasks::RootViewTasks(QObject *parent)
    : QObject(parent)
{
}

AppEnvironment *RootViewTasks::environment() const
{
    return m_environment.data();
}

void RootViewTasks::setEnvironment(AppEnvironment *environment)
{
    if (m_environment == environment)
        return;
    m_environment = environment;
    emit environmentChanged();
}

void RootViewTasks::bootstrap()
{
    if (!m_environment)
        return;
    // The start's first screen is the home feed: what it does not show is read after it.
    m_environment->firstScreen().expect();
    detach(runBootstrap());
}

void RootViewTasks::followProfile()
{
    if (!m_environment)
        return;
    m_followUp.cancelAll();
    // Bound at once, not after the likes: a play on the first screen is published as soon as the
    // channel is joined, and the stored row cannot move the player after the user has.
    m_environment->playbackConnectService().bind(m_environment->authViewModel().profileID());
    detach(runFollowProfile(m_followUp.token()));
}

void RootViewTasks::teardownPlayback()
{
    if (!m_environment)
        return;
    m_environment->playbackConnectService().teardown();
    // The player bar goes with the sign-in, and Space with it: what played must stop too.
    m_environment->playerViewModel().unload();
}

void RootViewTasks::cancelOAuth()
{
    if (m_environment)
        m_environment->authViewModel().cancelOAuth();
}

namespace {

// Until the start's first screen has been drawn; a superseded follow-up goes on at once (its
// refresh is then dropped).
QCoro::Task<void> firstScreenDrawn(FirstScreen &screen, CancellationToken superseded)
{
    try {
        co_await screen.waitDrawn(superseded);
    } catch (const CancelledError &) {
    }
}

} // namespace

QCoro::Task<void> RootViewTasks::runFollowProfile(CancellationToken superseded)
{
    try {
        const std::optional<QUuid> profile = m_environment->authViewModel().profileID();
        // No heart shows on the first screen: the liked ids are read once it is drawn.
        if (profile)
            co_await m_lifetime(firstScreenDrawn(m_environment->firstScreen(), superseded));
        // The environment can go before the view (its first screen going wakes this too).
        if (!m_environment)
            co_return;
        // The likes keep their own failures, and drop a refresh that a newer one overtook.
        co_await m_lifetime(m_environment->likesViewModel().refresh(profile, superseded));
    } catch (const CancelledError &) {
        // The view went away meanwhile.
        log::dropped(log::library(), "refreshing the liked tracks for the root view");
    }
}

QCoro::Task<void> RootViewTasks::runBootstrap()
{
    try {
        // The sign-in state reports its own outcome through its phase.
        co_await m_lifetime(m_environment->authViewModel().bootstrap());
    } catch (const CancelledError &) {
        // The view went away meanwhile.
        log::dropped(log::auth(), "restoring the session for the root view");
    }
}

} // namespace kestro
