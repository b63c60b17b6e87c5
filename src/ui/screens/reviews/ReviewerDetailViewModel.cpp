#include "ReviewerDetailViewModel.h"

#include "ReviewsScreenText.h"
#include "RowListModel.h"

#include "app/AppEnvironment.h"
#include "base/Notifying.h"
#include "services/library/FollowsService.h"
#include "services/reviews/ReviewersService.h"

namespace kestro {

ReviewerDetailViewModel::ReviewerDetailViewModel(QObject *parent)
    : QObject(parent)
    , m_rows(std::make_unique<RowListModel>(
          QByteArrayList{"reviewId", "trackId", "trackTitle", "stars", "body", "createdAtLabel"}))
{
}

ReviewerDetailViewModel::~ReviewerDetailViewModel() = default;

AppEnvironment *ReviewerDetailViewModel::environment() const
{
    return m_environment;
}

void ReviewerDetailViewModel::setEnvironment(AppEnvironment *environment)
{
    if (environment == m_environment)
        return;
    m_environment = environment;
    emit environmentChanged();
    m_viewer.watch(environment, this, [this] { profileChanged(); });
}

void ReviewerDetailViewModel::setHandle(const QString &handle)
{
    if (handle == m_handle)
        return;
    m_load.supersede();
    m_handle = handle;
    setLoading(true);
    setErrorMessage(std::nullopt);
    setActionError(std::nullopt);
    setReviewer(std::nullopt);
    setReviews({});
    setFollowing(false);
    emit handleChanged();
}

// Whether this profile follows the reviewer is not known until the next load.
void ReviewerDetailViewModel::profileChanged()
{
    setFollowing(false);
    emit viewerProfileIdChanged();
}

QString ReviewerDetailViewModel::profileIdText() const
{
    return m_reviewer ? kestro::profileIdText(m_reviewer->profileID) : QString();
}

QString ReviewerDetailViewModel::initial() const
{
    return m_reviewer ? reviewerInitial(m_reviewer->name) : QString();
}

QString ReviewerDetailViewModel::handleText() const
{
    return m_reviewer && !m_reviewer->handle.isEmpty() ? QLatin1Char('@') + m_reviewer->handle : QString();
}

QString ReviewerDetailViewModel::reviewCountText() const
{
    return m_reviewer ? QString::number(m_reviewer->reviewCount) + QStringLiteral(" 件のレビュー") : QString();
}

QString ReviewerDetailViewModel::helpfulText() const
{
    return m_reviewer ? compactCount(m_reviewer->helpfulTotal) : QString();
}

void ReviewerDetailViewModel::setLoading(bool loading)
{
    assignNotifying(m_isLoading, loading, this, &ReviewerDetailViewModel::isLoadingChanged);
}

void ReviewerDetailViewModel::setErrorMessage(const std::optional<QString> &message)
{
    assignNotifying(m_errorMessage, message, this, &ReviewerDetailViewModel::errorMessageChanged);
}

void ReviewerDetailViewModel::setActionError(const std::optional<QString> &message)
{
    assignNotifying(m_actionError, message, this, &ReviewerDetailViewModel::actionErrorChanged);
}

void ReviewerDetailViewModel::setReviewer(const std::optional<Reviewer> &reviewer)
{
    assignNotifying(m_reviewer, reviewer, this, &ReviewerDetailViewModel::reviewerChanged);
}

void ReviewerDetailViewModel::setReviews(const QList<ReviewerAuthoredReview> &reviews)
{
    m_reviews = reviews;
    QList<QVariantList> rows;
    rows.reserve(reviews.size());
    for (const ReviewerAuthoredReview &review : reviews) {
        rows.append({double(review.id), double(review.trackID),
                     review.trackTitle.isEmpty() ? QStringLiteral("不明な楽曲") : review.trackTitle,
                     filledStars(review.rating), review.body, review.createdAtLabel});
    }
    m_rows->setRows(rows);
}

void ReviewerDetailViewModel::setFollowing(bool following)
{
    assignNotifying(m_isFollowing, following, this, &ReviewerDetailViewModel::isFollowingChanged);
}

QCoro::Task<void> ReviewerDetailViewModel::load(CancellationToken token)
{
    if (!m_environment)
        co_return;
    // Each load reads the whole ranking afresh through a service of its own.
    ReviewersService service(m_environment->supabase());
    FollowsService &follows = m_environment->followsService();
    const QString handle = m_handle;
    co_await m_load.run(
        this, m_lifetime, token,
        [this, &service, &follows, &handle](CancellationToken t, ScreenLoad::Ticket ticket) -> QCoro::Task<void> {
            const std::optional<Reviewer> reviewer = co_await m_lifetime(service.reviewer(handle, t));
            if (!m_load.isCurrent(ticket))
                co_return;
            if (!reviewer) {
                setReviewer(std::nullopt);
                setErrorMessage(QStringLiteral("レビュアーが見つかりません"));
                co_return;
            }
            setReviewer(reviewer);

            const QList<ReviewerAuthoredReview> reviews =
                co_await m_lifetime(service.authoredReviews(reviewer->profileID, reviewLimit, t));
            if (!m_load.isCurrent(ticket))
                co_return;
            setReviews(reviews);

            if (const std::optional<QUuid> viewer = m_viewer.id()) {
                const quint64 toggles = m_toggles;
                const QSet<QUuid> followed = co_await m_lifetime(follows.followedCreatorIDs(*viewer, t));
                if (!m_load.isCurrent(ticket))
                    co_return;
                // An answer for a profile that has since signed out says nothing about this one,
                // and a follow tapped meanwhile knows better.
                if (m_viewer.id() == viewer && m_toggles == toggles)
                    setFollowing(followed.contains(reviewer->profileID));
            }
            setErrorMessage(std::nullopt);
        },
        [this](bool loading) { setLoading(loading); }, [this](const QString &message) { setErrorMessage(message); });
}

QCoro::Task<void> ReviewerDetailViewModel::toggleFollow(QUuid creatorID, QUuid followerID)
{
    if (!m_environment || m_toggling)
        co_return;
    QPointer<ReviewerDetailViewModel> self(this);
    m_toggling = true;
    ++m_toggles;
    const FollowToggle toggle =
        co_await toggleFollowOnce(m_environment->followsService(), followerID, creatorID, m_lifetime);
    if (!self)
        co_return;
    m_toggling = false;
    if (!toggle.following) {
        if (toggle.failure)
            setActionError(toggle.failure);
        co_return;
    }
    // The page may have moved on to another reviewer or another profile meanwhile.
    if (m_reviewer && m_reviewer->profileID == creatorID && m_viewer.id() == followerID)
        setFollowing(*toggle.following);
    setActionError(std::nullopt);
}

void ReviewerDetailViewModel::startLoad()
{
    m_load.start([this](CancellationToken token) { return load(token); });
}

void ReviewerDetailViewModel::cancelLoad()
{
    m_load.cancel();
}

void ReviewerDetailViewModel::toggleFollowShown()
{
    const std::optional<QUuid> follower = m_viewer.id();
    if (!follower || !m_reviewer)
        return;
    detach(toggleFollow(m_reviewer->profileID, *follower));
}

} // namespace kestro
