/*
 * Owns the follows screen's view model and its load. setEnvironment creates the view model once
 * from the follows service. startLoad runs a load under a fresh cancellation source for the
 * profile signed in now. selectTab and toggle check their input and then forward to the view
 * model.
 */
#include "FollowsViewState.h"

#include "app/AppEnvironment.h"
#include "base/Lifetime.h"
#include "services/accounts/AuthViewModel.h"
#include "services/library/FollowsViewModel.h"

#include <QUuid>

namespace kestro {

FollowsViewState::FollowsViewState(QObject *parent)
    : QObject(parent)
{
}

// The view model goes first: it cancels what it still runs.
FollowsViewState::~FollowsViewState()
{
    // Cancels first, so a running load is told to stop before its view model is destroyed.
    cancelLoad();
    m_viewModel.reset();
}

AppEnvironment *FollowsViewState::environment() const
{
    return m_environment;
}

void FollowsViewState::setEnvironment(AppEnvironment *environment)
{
    if (environment == m_environment)
        return;
    m_environment = environment;
    emit environmentChanged();
    // Only the first non-null environment creates the view model; later environments keep the same
    // one.
    if (environment && !m_viewModel) {
        m_viewModel = std::make_unique<FollowsViewModel>(environment->followsService());
        emit viewModelChanged();
    }
}

void FollowsViewState::startLoad()
{
    if (!m_environment || !m_viewModel)
        return;
    cancelLoad();
    m_screenLoad = std::make_unique<CancellationSource>();
    detach(m_viewModel->load(m_environment->authViewModel().profileID(), m_screenLoad->token()));
}

void FollowsViewState::cancelLoad()
{
    // std::exchange empties the member before cancel, so a second call finds nothing to cancel.
    if (auto source = std::exchange(m_screenLoad, nullptr))
        source->cancel();
}

void FollowsViewState::selectTab(int index)
{
    if (!m_viewModel || index < 0 || index > 1)
        return;
    m_viewModel->setTab(index == 0 ? FollowsTab::Following : FollowsTab::Followers);
}

void FollowsViewState::toggle(const QString &creatorId)
{
    if (!m_environment || !m_viewModel)
        return;
    const std::optional<QUuid> profile = m_environment->authViewModel().profileID();
    // A creatorId that does not parse gives a null QUuid, and the toggle is dropped.
    const QUuid creator(creatorId);
    if (!profile || creator.isNull())
        return;
    detach(m_viewModel->toggle(creator, *profile));
}

} // namespace kestro
