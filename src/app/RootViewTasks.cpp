#include "app/RootViewTasks.h"

#include "app/AppEnvironment.h"
#include "services/accounts/AuthViewModel.h"
#include "services/playback/PlaybackConnectService.h"

namespace kestro {

RootViewTasks::RootViewTasks(AppEnvironment &environment, QObject *parent)
    : QObject(parent)
    , m_environment(&environment)
{
}

void RootViewTasks::bootstrap()
{
    detach(runBootstrap());
}

void RootViewTasks::followProfile()
{
    // Read when the follow-up runs, not when it was asked for: a newer profile always wins.
    m_environment->playbackConnectService().bind(m_environment->authViewModel().profileID());
}

void RootViewTasks::teardownPlayback()
{
    m_environment->playbackConnectService().teardown();
}

void RootViewTasks::cancelOAuth()
{
    m_environment->authViewModel().cancelOAuth();
}

QCoro::Task<void> RootViewTasks::runBootstrap()
{
    try {
        // The sign-in state reports its own outcome through its phase.
        co_await m_lifetime(m_environment->authViewModel().bootstrap());
    } catch (const CancelledError &) {
        // The window closed meanwhile.
    }
}

} // namespace kestro
