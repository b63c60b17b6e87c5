/*
 * Backs the follows screen with two creator lists, each mirrored into its own RowListModel keyed
 * by creatorId. A tab chooses which list currentList exposes, and a FollowAction's outcomes feed
 * an error line and a reload. Loading runs through the ScreenViewModel hooks. prepareLoad refuses
 * and clears the lists when nobody is signed in. loadBody fetches following, followers and the
 * follow set together and applies each answer as it returns. profileChanged drops the previous
 * profile's data.
 */
#include "FollowsViewModel.h"

#include "FollowAction.h"
#include "RowListModel.h"

#include "base/Errors.h"
#include "base/Notifying.h"
#include "base/StartTogether.h"
#include "environment/AppEnvironment.h"
#include "services/library/FollowSet.h"
#include "services/library/FollowsService.h"

#include <QPointer>

namespace kestro {

namespace {

const QString kSignInRequired = QStringLiteral("ログインが必要です");

// Builds one row per creator: the id as a brace-less UUID string, which setRowsKeyed matches rows
// on, and the profile itself for the delegate.
QList<RowListModel::Row> creatorRows(const QList<CreatorProfile> &creators)
{
    QList<RowListModel::Row> rows;
    rows.reserve(creators.size());
    for (const CreatorProfile &creator : creators)
        rows.append(
            {{"creatorId", creator.id.toString(QUuid::WithoutBraces)}, {"creator", QVariant::fromValue(creator)}});
    return rows;
}

} // namespace

QString rawValue(FollowsTab tab)
{
    return tab == FollowsTab::Following ? QStringLiteral("フォロー中") : QStringLiteral("フォロワー");
}

FollowsViewModel::FollowsViewModel(QObject *parent)
    : ScreenViewModel(parent)
    , m_followingRows(std::make_unique<RowListModel>(QByteArrayList{"creatorId", "creator"}))
    , m_followerRows(std::make_unique<RowListModel>(QByteArrayList{"creatorId", "creator"}))
    , m_follow(new FollowAction(this))
{
    // A profile change triggers a reload, and profileChanged clears the old data first.
    setReloadsOnProfileChange(true);
    // A tap while nobody is signed in shows nothing here: the list area already asks for a
    // sign-in.
    connect(m_follow, &FollowAction::failed, this, [this](const QString &message) {
        if (signedInProfile())
            setActionError(message);
    });
    // The reload is detached, so the toggled handler returns at once and the coroutine finishes on
    // its own.
    connect(m_follow, &FollowAction::toggled, this, [this] { detach(reloadAfterToggle()); });
}

FollowsViewModel::~FollowsViewModel() = default;

void FollowsViewModel::environmentReady()
{
    m_follow->setEnvironment(environment());
}

const QList<CreatorProfile> &FollowsViewModel::currentList() const
{
    return m_tab == Tab::Following ? m_following : m_followers;
}

RowListModel *FollowsViewModel::currentListModel() const
{
    return m_tab == Tab::Following ? m_followingRows.get() : m_followerRows.get();
}

void FollowsViewModel::setTab(Tab tab)
{
    // Another tab is another list model, even when both lists hold the same creators.
    if (assignNotifying(m_tab, tab, this, &FollowsViewModel::tabChanged))
        emit currentListChanged();
}

// Indices other than 0 and 1 fall through both branches, so the current tab stays as it is.
void FollowsViewModel::selectTab(int index)
{
    if (index == 0)
        setTab(Tab::Following);
    else if (index == 1)
        setTab(Tab::Followers);
}

QStringList FollowsViewModel::tabTitles()
{
    return {rawValue(Tab::Following), rawValue(Tab::Followers)};
}

void FollowsViewModel::setFollowing(const QList<CreatorProfile> &creators)
{
    // Equal lists return early, so the row model is not touched and no currentListChanged fires.
    if (creators == m_following)
        return;
    m_following = creators;
    // Row by row, so the rows that stay keep their place and their buttons.
    m_followingRows->setRowsKeyed(creatorRows(creators), "creatorId");
    // Only a change to the shown tab's list concerns currentList; a change to the hidden tab's
    // list stays silent.
    if (m_tab == Tab::Following)
        emit currentListChanged();
}

void FollowsViewModel::setFollowers(const QList<CreatorProfile> &creators)
{
    if (creators == m_followers)
        return;
    m_followers = creators;
    m_followerRows->setRowsKeyed(creatorRows(creators), "creatorId");
    if (m_tab == Tab::Followers)
        emit currentListChanged();
}

void FollowsViewModel::setActionError(const std::optional<QString> &text)
{
    assignNotifying(m_actionError, text, this, &FollowsViewModel::actionErrorChanged);
}

bool FollowsViewModel::prepareLoad()
{
    if (signedInProfile())
        return true;
    // Both lists are emptied before the sign-in message is set, so no earlier user's creators
    // remain on screen.
    setFollowing({});
    setFollowers({});
    setErrorMessage(kSignInRequired);
    return false;
}

void FollowsViewModel::profileChanged()
{
    setFollowing({});
    setFollowers({});
    setActionError(std::nullopt);
}

QCoro::Task<void> FollowsViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    const std::optional<QUuid> profile = signedInProfile();
    // The profile can be gone by the time the body runs; that ends the load as a cancellation
    // rather than a failure.
    if (!profile)
        throw CancelledError();
    const QUuid user = *profile;
    FollowsService *service = &environment()->followsService();
    FollowSet *followSet = &environment()->followSet();
    // Clears a previous load's error before any request starts.
    setErrorMessage(std::nullopt);
    // Each answer is applied as its own await returns, in this order; the first failure stops the
    // applying there and cancels the rest.
    co_await startTogetherApplying(
        token,
        step([this, service, user, ticket](CancellationToken t) { return current(ticket, service->following(user, t)); },
             [this](QList<CreatorProfile> creators) { setFollowing(creators); }),
        step([this, service, user, ticket](CancellationToken t) { return current(ticket, service->followers(user, t)); },
             [this](QList<CreatorProfile> creators) { setFollowers(creators); }),
        // The application's follow set, read beside the lists and handed over by its rules.
        step([this, followSet, user, ticket](CancellationToken t) { return current(ticket, followSet->read(user, t)); },
             [](const QSet<QUuid> &) {}));
}

QCoro::Task<void> FollowsViewModel::reloadAfterToggle()
{
    // The object may be destroyed while the load is awaited, so the action error is cleared only
    // if it still exists.
    QPointer<FollowsViewModel> self(this);
    co_await load();
    if (self)
        setActionError(std::nullopt);
}

} // namespace kestro
