/*
 * Lets QML follow or unfollow a creator through the environment's shared follow set and reports
 * how each toggle ended. The environment is taken once: the follow set's changes come out as
 * revisionChanged, and a change of signed-in profile clears the error. Each toggle runs as a
 * detached coroutine that touches this object only if it still exists. It then clears or sets the
 * error and emits toggled or failed.
 */
#include "FollowAction.h"

#include "base/Lifetime.h"
#include "environment/AppEnvironment.h"
#include "services/accounts/AuthViewModel.h"
#include "services/library/FollowSet.h"

#include <QCoroTask>

namespace kestro {

FollowAction::FollowAction(QObject *parent)
    : QObject(parent)
{
}

FollowAction::~FollowAction() = default;

AppEnvironment *FollowAction::environment() const
{
    return m_environment;
}

void FollowAction::setEnvironment(AppEnvironment *environment)
{
    // Only the first non-null environment is taken and later calls do nothing, so the connections
    // are made once.
    if (m_environment || !environment)
        return;
    m_environment = environment;
    connect(&environment->followSet(), &FollowSet::followedIDsChanged, this, &FollowAction::revisionChanged);
    // Why a toggle failed was the previous account's to read.
    connect(&environment->authViewModel(), &AuthViewModel::profileIDChanged, this, &FollowAction::clearError);
    emit environmentChanged();
    emit revisionChanged();
}

FollowSet *FollowAction::followSet() const
{
    return m_environment ? &m_environment->followSet() : nullptr;
}

int FollowAction::revision() const
{
    const FollowSet *follows = followSet();
    return follows ? follows->revision() : 0;
}

bool FollowAction::isFollowed(const QString &creatorId, int) const
{
    const FollowSet *follows = followSet();
    return follows && follows->isFollowed(creatorId);
}

void FollowAction::toggle(const QString &creatorId)
{
    // A string that does not parse as a UUID gives a null QUuid, and then nothing is toggled.
    const QUuid creator(creatorId);
    if (!creator.isNull())
        toggle(creator);
}

void FollowAction::toggle(const QUuid &creatorID)
{
    FollowSet *follows = followSet();
    if (!follows)
        return;
    const std::optional<QUuid> user = m_environment->authViewModel().profileID();
    // With m_ignoresOwnProfile set, the user cannot toggle their own profile.
    if (user && *user == creatorID && m_ignoresOwnProfile)
        return;
    detach(run(creatorID, user));
}

QCoro::Task<void> FollowAction::run(QUuid creatorID, std::optional<QUuid> userID)
{
    QPointer<FollowAction> self(this);
    const FollowToggle result = co_await followSet()->toggle(creatorID, userID);
    // This object may have been destroyed while the toggle was awaited.
    if (!self)
        co_return;
    // A result with neither a following state nor a failure leaves the error and signals
    // untouched.
    if (result.following) {
        setErrorMessage(std::nullopt);
        emit toggled(creatorID, *result.following);
    } else if (result.failure) {
        setErrorMessage(result.failure);
        emit failed(*result.failure);
    }
}

void FollowAction::setErrorMessage(const std::optional<QString> &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

} // namespace kestro
