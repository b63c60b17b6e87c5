/*
 * Holds the state of the following and followers screen and fills it from FollowsService. load()
 * starts three reads at once, awaits them in a fixed order and applies each answer, cancelling and
 * draining the rest at the first failure. toggle() writes one follow, marks it locally, then runs
 * load() again. Each setter assigns through assignNotifying and emits only on a change.
 * currentListChanged is raised only when the list the tab shows is affected.
 */
#include "services/library/FollowsViewModel.h"

#include "base/ErrorHelpers.h"
#include "base/Log.h"
#include "base/Notifying.h"
#include "services/library/FollowsService.h"

#include <QPointer>

#include <algorithm>

namespace kestro {

namespace {

// Shown as errorMessage when load() runs without a user.
const QString kSignInRequired = QStringLiteral("ログインが必要です");

// Awaits a task that was cancelled to its end, so it never outlives its load.
template <typename T>
QCoro::Task<void> drain(QCoro::Task<T> &task)
{
    // Any exception, a cancellation included, is logged as dropped and swallowed: load already
    // holds the failure it reports.
    try {
        co_await std::move(task);
    } catch (...) {
        log::dropped(log::library(), "finishing a cancelled part of the follows load");
    }
}

} // namespace

// Any value other than Following maps to the followers title.
QString rawValue(FollowsTab tab)
{
    return tab == FollowsTab::Following ? QStringLiteral("フォロー中") : QStringLiteral("フォロワー");
}

// A text that matches neither title yields nullopt, which setTabText ignores.
std::optional<FollowsTab> followsTabFromRawValue(const QString &text)
{
    for (FollowsTab tab : {FollowsTab::Following, FollowsTab::Followers}) {
        if (rawValue(tab) == text)
            return tab;
    }
    return std::nullopt;
}

FollowsViewModel::FollowsViewModel(FollowsService &followsService, QObject *parent)
    : QObject(parent)
    , m_followsService(&followsService)
{
}

FollowsViewModel::~FollowsViewModel() = default;

const QList<CreatorProfile> &FollowsViewModel::currentList() const
{
    return m_tab == FollowsTab::Following ? m_following : m_followers;
}

void FollowsViewModel::setTab(FollowsTab tab)
{
    // Copied before the tab changes so the comparison sees the old list. For example, switching
    // while both lists are empty emits tabChanged but not currentListChanged.
    const QList<CreatorProfile> before = currentList();
    if (!assignNotifying(m_tab, tab, this, &FollowsViewModel::tabChanged))
        return;
    if (currentList() != before)
        emit currentListChanged();
}

void FollowsViewModel::setTabText(const QString &text)
{
    if (const auto tab = followsTabFromRawValue(text))
        setTab(*tab);
}

QStringList FollowsViewModel::tabTitles()
{
    return {rawValue(FollowsTab::Following), rawValue(FollowsTab::Followers)};
}

// Each CreatorProfile is wrapped in a QVariant for QML, in list order.
QVariantList FollowsViewModel::toList(const QList<CreatorProfile> &creators)
{
    QVariantList list;
    list.reserve(creators.size());
    for (const CreatorProfile &creator : creators)
        list.append(QVariant::fromValue(creator));
    return list;
}

QStringList FollowsViewModel::followedIDTexts() const
{
    QStringList ids;
    for (const QUuid &id : m_followedIDs)
        ids.append(id.toString(QUuid::WithoutBraces));
    // QSet iteration order is arbitrary; sorting gives QML the same order for the same set.
    std::sort(ids.begin(), ids.end());
    return ids;
}

void FollowsViewModel::setFollowing(const QList<CreatorProfile> &creators)
{
    // currentListChanged goes out only when the list that changed is the one the tab shows.
    if (assignNotifying(m_following, creators, this, &FollowsViewModel::followingChanged)
        && m_tab == FollowsTab::Following)
        emit currentListChanged();
}

void FollowsViewModel::setFollowers(const QList<CreatorProfile> &creators)
{
    if (assignNotifying(m_followers, creators, this, &FollowsViewModel::followersChanged)
        && m_tab == FollowsTab::Followers)
        emit currentListChanged();
}

void FollowsViewModel::setFollowedIDs(const QSet<QUuid> &ids)
{
    assignNotifying(m_followedIDs, ids, this, &FollowsViewModel::followedIDsChanged);
}

void FollowsViewModel::setLoading(bool loading)
{
    assignNotifying(m_isLoading, loading, this, &FollowsViewModel::isLoadingChanged);
}

void FollowsViewModel::setErrorMessage(const std::optional<QString> &text)
{
    assignNotifying(m_errorMessage, text, this, &FollowsViewModel::errorMessageChanged);
}

void FollowsViewModel::setActionError(const std::optional<QString> &text)
{
    assignNotifying(m_actionError, text, this, &FollowsViewModel::actionErrorChanged);
}

QCoro::Task<void> FollowsViewModel::load(std::optional<QUuid> userID, CancellationToken token)
{
    // Without a user, isLoading is left as it was and nothing is requested.
    if (!userID) {
        setFollowing({});
        setFollowers({});
        setFollowedIDs({});
        setErrorMessage(kSignInRequired);
        co_return;
    }
    // Lets the code check, after each await, whether the view model was destroyed meanwhile.
    QPointer<FollowsViewModel> self(this);
    setLoading(true);
    // Cleared up front, so a load that ends in a cancellation leaves no error behind.
    setErrorMessage(std::nullopt);

    // Ended by the caller, by the view model going away, or by the first failure.
    CancellationSource group(token);
    // Destroying the view model cancels its lifetime token, which cancels the group and so all
    // three requests.
    const CancellationRegistration ownerGone = m_lifetime.token().onCancel([&group] { group.cancel(); });
    FollowsService *service = m_followsService;
    // All three requests are created here, before any await, and each carries the group's token.
    auto following = service->following(*userID, group.token());
    auto followers = service->followers(*userID, group.token());
    auto followed = service->followedCreatorIDs(*userID, group.token());

    // Answers are applied in this order as each is awaited; `ended` counts the requests whose
    // await has finished, so a failure drains only the ones still running.
    int ended = 0;
    std::exception_ptr failure;
    try {
        // `ended` is set before each await. If following throws, ended is 1 and both later
        // requests are drained; if followers throws, ended is 2 and only followed is drained.
        ended = 1;
        const QList<CreatorProfile> followingList = co_await m_lifetime(std::move(following));
        setFollowing(followingList);
        ended = 2;
        const QList<CreatorProfile> followersList = co_await m_lifetime(std::move(followers));
        setFollowers(followersList);
        ended = 3;
        const QSet<QUuid> followedSet = co_await m_lifetime(std::move(followed));
        setFollowedIDs(followedSet);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Cancels whatever is still running so the drains below finish promptly.
        group.cancel();
        if (ended < 2)
            co_await drain(followers);
        if (ended < 3)
            co_await drain(followed);
        // After the drains, a destroyed view model is left untouched.
        if (!self)
            co_return;
        // A cancellation sets no message, leaving the errorMessage cleared at the start.
        if (!isCancellationError(failure))
            setErrorMessage(userFacingMessage(failure));
    }
    // Reached after success, and after a failure while the view model still exists.
    setLoading(false);
}

QCoro::Task<void> FollowsViewModel::toggle(QUuid creatorID, QUuid userID)
{
    QPointer<FollowsViewModel> self(this);
    std::exception_ptr failure;
    try {
        // The lifetime token cancels the request if the view model goes away.
        auto toggling = m_followsService->toggleFollow(userID, creatorID, m_lifetime.token());
        const bool nowFollowing = co_await m_lifetime(std::move(toggling));
        // Marked at once, before the reload; the signal is emitted directly because this bypasses
        // setFollowedIDs.
        if (nowFollowing)
            m_followedIDs.insert(creatorID);
        else
            m_followedIDs.remove(creatorID);
        emit followedIDsChanged();
        // load never throws, so a failed reload shows as errorMessage and actionError is still
        // cleared.
        co_await load(userID);
        if (!self)
            co_return;
        setActionError(std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    // Neither a cancellation nor a destroyed view model sets an action error.
    if (failure && self && !isCancellationError(failure))
        setActionError(userFacingMessage(failure));
}

} // namespace kestro
