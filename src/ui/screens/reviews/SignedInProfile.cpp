/*
 * Tracks the signed-in profile for the reviewer screens and wraps one follow toggle. watch ties a
 * callback to AuthViewModel's profileIDChanged and runs it once straight away. id reads through a
 * QPointer, so it returns nullopt once the environment has been destroyed. toggleFollowOnce turns
 * the toggle's result or exception into a FollowToggle.
 */
#include "SignedInProfile.h"

#include "app/AppEnvironment.h"
#include "base/ErrorHelpers.h"
#include "base/Lifetime.h"
#include "services/accounts/AuthViewModel.h"
#include "services/library/FollowsService.h"

namespace kestro {

SignedInProfile::~SignedInProfile()
{
    // Disconnecting stops the callback from running after this object is gone.
    QObject::disconnect(m_connection);
}

void SignedInProfile::watch(AppEnvironment *environment, QObject *receiver, std::function<void()> changed)
{
    // Dropping the earlier connection means calling watch again does not stack a second callback.
    QObject::disconnect(m_connection);
    m_environment = environment;
    if (environment)
        m_connection = QObject::connect(&environment->authViewModel(), &AuthViewModel::profileIDChanged, receiver, changed);
    // This runs even when environment is null, so the receiver always starts from the current
    // state.
    changed();
}

std::optional<QUuid> SignedInProfile::id() const
{
    return m_environment ? m_environment->authViewModel().profileID() : std::nullopt;
}

QString SignedInProfile::text() const
{
    const std::optional<QUuid> profile = id();
    return profile ? profileIdText(*profile) : QString();
}

QString profileIdText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}

QCoro::Task<FollowToggle> toggleFollowOnce(FollowsService &follows, QUuid followerID, QUuid creatorID,
                                           const Lifetime &lifetime)
{
    // The exception is kept as an exception_ptr so it can be classified after leaving the handler.
    std::exception_ptr failure;
    try {
        // Not tied to the screen: the backend gets the whole request even if the screen goes.
        const bool following = co_await lifetime(follows.toggleFollow(followerID, creatorID));
        co_return FollowToggle{following, std::nullopt};
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancellation yields neither a state nor a message, so nothing is shown.
    if (isCancellationError(failure))
        co_return FollowToggle{};
    co_return FollowToggle{std::nullopt, userFacingMessage(failure)};
}

} // namespace kestro
