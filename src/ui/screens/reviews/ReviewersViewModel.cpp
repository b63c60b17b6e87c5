#include "ReviewersViewModel.h"

#include "ReviewsScreenText.h"
#include "RowListModel.h"

#include "app/AppEnvironment.h"
#include "base/Notifying.h"
#include "base/StartTogether.h"
#include "services/library/FollowsService.h"
#include "services/reviews/ReviewersService.h"

namespace kestro {

namespace {

// The creators a signed-in user follows; nobody, without a request, when signed out.
QCoro::Task<QSet<QUuid>> followSet(FollowsService &follows, std::optional<QUuid> profileID, CancellationToken token)
{
    if (!profileID)
        co_return QSet<QUuid>{};
    co_return co_await follows.followedCreatorIDs(*profileID, token);
}

} // namespace

ReviewersViewModel::ReviewersViewModel(QObject *parent)
    : QObject(parent)
    , m_rows(std::make_unique<RowListModel>(QByteArrayList{
          "reviewerKey", "profileId", "rank", "name", "initial", "color", "badge", "reviewCountText", "helpfulText",
          "genres", "stars", "lastReview", "lastTrackTitle", "openHandle", "hasLastTrack", "lastTrackId"}))
{
}

ReviewersViewModel::~ReviewersViewModel() = default;

AppEnvironment *ReviewersViewModel::environment() const
{
    return m_environment;
}

void ReviewersViewModel::setEnvironment(AppEnvironment *environment)
{
    if (environment == m_environment)
        return;
    m_environment = environment;
    if (environment && !m_reviewersService)
        m_reviewersService = std::make_unique<ReviewersService>(environment->supabase());
    emit environmentChanged();
    m_viewer.watch(environment, this, [this] { profileChanged(); });
}

QStringList ReviewersViewModel::followedIdTexts() const
{
    QStringList texts;
    texts.reserve(m_followedIDs.size());
    for (const QUuid &id : m_followedIDs)
        texts.append(profileIdText(id));
    texts.sort();
    return texts;
}

// Who follows whom was read for the profile signed in then; another profile starts from nothing.
void ReviewersViewModel::profileChanged()
{
    setFollowedIDs({});
    emit viewerProfileIdChanged();
}

void ReviewersViewModel::setReviewers(const QList<Reviewer> &reviewers)
{
    m_reviewers = reviewers;
    QList<QVariantList> rows;
    rows.reserve(reviewers.size());
    for (const Reviewer &reviewer : reviewers) {
        rows.append({reviewer.identity(), profileIdText(reviewer.profileID), reviewer.rank, reviewer.name,
                     reviewerInitial(reviewer.name), reviewer.color, rawValue(reviewer.badge),
                     QString::number(reviewer.reviewCount) + QStringLiteral(" 件のレビュー"),
                     compactCount(reviewer.helpfulTotal), reviewer.genres, filledStars(reviewer.lastRating),
                     reviewer.lastReview.isEmpty() ? QStringLiteral("（レビューなし）") : reviewer.lastReview,
                     reviewer.lastTrackTitle, reviewer.handle.trimmed(), reviewer.lastTrackID.has_value(),
                     double(reviewer.lastTrackID.value_or(0))});
    }
    m_rows->setRows(rows);
}

void ReviewersViewModel::setFollowedIDs(const QSet<QUuid> &ids)
{
    assignNotifying(m_followedIDs, ids, this, &ReviewersViewModel::followedIDsChanged);
}

void ReviewersViewModel::setLoading(bool loading)
{
    assignNotifying(m_isLoading, loading, this, &ReviewersViewModel::isLoadingChanged);
}

void ReviewersViewModel::setErrorMessage(const std::optional<QString> &message)
{
    assignNotifying(m_errorMessage, message, this, &ReviewersViewModel::errorMessageChanged);
}

void ReviewersViewModel::setActionError(const std::optional<QString> &message)
{
    assignNotifying(m_actionError, message, this, &ReviewersViewModel::actionErrorChanged);
}

// A reviewer tapped after the read began keeps what its toggle showed (or will show).
QSet<QUuid> ReviewersViewModel::keepingLaterToggles(QSet<QUuid> followed, quint64 togglesBeforeRead) const
{
    for (auto it = m_toggledAt.cbegin(); it != m_toggledAt.cend(); ++it) {
        if (it.value() <= togglesBeforeRead)
            continue;
        if (m_followedIDs.contains(it.key()))
            followed.insert(it.key());
        else
            followed.remove(it.key());
    }
    return followed;
}

QCoro::Task<void> ReviewersViewModel::load(std::optional<QUuid> profileID, CancellationToken token)
{
    if (!m_environment || !m_reviewersService)
        co_return;
    ReviewersService &reviewers = *m_reviewersService;
    FollowsService &follows = m_environment->followsService();
    const quint64 toggles = m_toggles;
    co_await m_load.run(
        this, m_lifetime, token,
        [&](CancellationToken t, ScreenLoad::Ticket) -> QCoro::Task<void> {
            co_await startTogetherApplying(
                t,
                step([&](CancellationToken c) { return m_lifetime(reviewers.fetchReviewers(c)); },
                     [this](QList<Reviewer> ranking) { setReviewers(ranking); }),
                step([&](CancellationToken c) { return m_lifetime(followSet(follows, profileID, c)); },
                     [this, profileID, toggles](QSet<QUuid> followed) {
                         // A follow set read for a profile that has since signed out is nobody's
                         // now.
                         if (profileID == m_viewer.id())
                             setFollowedIDs(keepingLaterToggles(followed, toggles));
                     }));
            setErrorMessage(std::nullopt);
        },
        [this](bool loading) { setLoading(loading); }, [this](const QString &message) { setErrorMessage(message); });
}

QCoro::Task<void> ReviewersViewModel::toggleFollow(QUuid creatorID, QUuid followerID)
{
    if (!m_environment || m_toggling.contains(creatorID))
        co_return;
    QPointer<ReviewersViewModel> self(this);
    m_toggling.insert(creatorID);
    m_toggledAt.insert(creatorID, ++m_toggles);
    const FollowToggle toggle =
        co_await toggleFollowOnce(m_environment->followsService(), followerID, creatorID, m_lifetime);
    if (!self)
        co_return;
    m_toggling.remove(creatorID);
    if (!toggle.following) {
        if (toggle.failure)
            setActionError(toggle.failure);
        co_return;
    }
    if (m_viewer.id() == followerID) {
        QSet<QUuid> followed = m_followedIDs;
        if (*toggle.following)
            followed.insert(creatorID);
        else
            followed.remove(creatorID);
        setFollowedIDs(followed);
    }
    setActionError(std::nullopt);
}

void ReviewersViewModel::startLoad()
{
    m_load.start([this](CancellationToken token) { return load(m_viewer.id(), token); });
}

void ReviewersViewModel::cancelLoad()
{
    m_load.cancel();
}

void ReviewersViewModel::toggleFollowAt(int row)
{
    const std::optional<QUuid> follower = m_viewer.id();
    if (!follower || row < 0 || row >= m_reviewers.size())
        return;
    detach(toggleFollow(m_reviewers.at(row).profileID, *follower));
}

} // namespace kestro
