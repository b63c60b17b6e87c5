#include "FollowsViewModel.h"

#include "base/Notifying.h"
#include "base/StartTogether.h"
#include "environment/AppEnvironment.h"
#include "services/library/FollowSet.h"
#include "services/library/FollowsService.h"

#include <QPointer>

namespace kestro {

namespace {

const QString kSignInRequired = QStringLiteral("ログインが必要です");

} // namespace

QString rawValue(FollowsTab tab)
{
    return tab == FollowsTab::Following ? QStringLiteral("フォロー中") : QStringLiteral("フォロワー");
}

FollowsViewModel::FollowsViewModel(QObject *parent)
    : ScreenViewModel(parent)
{
    setReloadsOnProfileChange(true);
}

FollowsViewModel::FollowsViewModel(FollowsService &followsService, FollowSet &follows, QObject *parent)
    : ScreenViewModel(parent)
    , m_followsService(&followsService)
    , m_follows(&follows)
{
}

FollowsViewModel::~FollowsViewModel() = default;

FollowsService *FollowsViewModel::followsService() const
{
    if (m_followsService)
        return m_followsService;
    return environment() ? &environment()->followsService() : nullptr;
}

FollowSet *FollowsViewModel::follows() const
{
    if (m_follows)
        return m_follows;
    return environment() ? &environment()->followSet() : nullptr;
}

bool FollowsViewModel::canLoad() const
{
    return followsService() && follows();
}

const QList<CreatorProfile> &FollowsViewModel::currentList() const
{
    return m_tab == Tab::Following ? m_following : m_followers;
}

void FollowsViewModel::setTab(Tab tab)
{
    const QList<CreatorProfile> before = currentList();
    if (!assignNotifying(m_tab, tab, this, &FollowsViewModel::tabChanged))
        return;
    if (currentList() != before)
        emit currentListChanged();
}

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

QVariantList FollowsViewModel::toList(const QList<CreatorProfile> &creators)
{
    QVariantList list;
    list.reserve(creators.size());
    for (const CreatorProfile &creator : creators)
        list.append(QVariant::fromValue(creator));
    return list;
}

void FollowsViewModel::setFollowing(const QList<CreatorProfile> &creators)
{
    if (assignNotifying(m_following, creators, this, &FollowsViewModel::followingChanged) && m_tab == Tab::Following)
        emit currentListChanged();
}

void FollowsViewModel::setFollowers(const QList<CreatorProfile> &creators)
{
    if (assignNotifying(m_followers, creators, this, &FollowsViewModel::followersChanged) && m_tab == Tab::Followers)
        emit currentListChanged();
}

void FollowsViewModel::setActionError(const std::optional<QString> &text)
{
    assignNotifying(m_actionError, text, this, &FollowsViewModel::actionErrorChanged);
}

QCoro::Task<void> FollowsViewModel::load(std::optional<QUuid> userID, CancellationToken token)
{
    m_givenUser = userID;
    co_await ScreenViewModel::load(token);
}

bool FollowsViewModel::prepareLoad()
{
    const std::optional<QUuid> user = m_givenUser ? *std::exchange(m_givenUser, std::nullopt) : signedInProfile();
    if (!user) {
        setFollowing({});
        setFollowers({});
        setErrorMessage(kSignInRequired);
        return false;
    }
    m_loadUser = *user;
    return true;
}

QCoro::Task<void> FollowsViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    FollowsService *service = followsService();
    FollowSet *followSet = follows();
    const QUuid user = m_loadUser;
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
        step([followSet, user, ticket, this](CancellationToken t) { return current(ticket, followSet->read(user, t)); },
             [](const QSet<QUuid> &) {}));
}

QCoro::Task<void> FollowsViewModel::toggle(QUuid creatorID, QUuid userID)
{
    FollowSet *followSet = follows();
    if (!followSet)
        co_return;
    QPointer<FollowsViewModel> self(this);
    // The write runs on the application's follow set; the screen only hears how it ended.
    const FollowToggle result = co_await followSet->toggle(creatorID, userID);
    if (!self)
        co_return;
    if (!result.following) {
        if (result.failure)
            setActionError(result.failure);
        co_return;
    }
    co_await load(userID);
    if (!self)
        co_return;
    setActionError(std::nullopt);
}

void FollowsViewModel::toggle(const QString &creatorId)
{
    const std::optional<QUuid> profile = signedInProfile();
    const QUuid creator(creatorId);
    if (!profile || creator.isNull())
        return;
    detach(toggle(creator, *profile));
}

} // namespace kestro
