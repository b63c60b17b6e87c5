/*
 * Backs the reviewer page. setHandle empties the reviewer, the review rows and the follow error
 * line, then calls startOver. loadBody runs three reads one after another: the reviewer, that
 * reviewer's reviews, and the follow set when someone is signed in. Each read is awaited through
 * current(ticket, …), and whatever an earlier step stored stays if a later step fails. The
 * reviewer feeds the scalar properties, while the reviews fill a row model keyed by review id. The
 * follow set is not stored here; the FollowAction reads it from the application once it has the
 * environment.
 */
#include "ReviewerDetailViewModel.h"

#include "FollowAction.h"
#include "ReviewsScreenText.h"
#include "RowListModel.h"

#include "base/Notifying.h"
#include "environment/AppEnvironment.h"
#include "services/library/FollowSet.h"
#include "services/reviews/ReviewersService.h"

namespace kestro {

ReviewerDetailViewModel::ReviewerDetailViewModel(QObject *parent)
    : ScreenViewModel(parent)
    , m_rows(std::make_unique<RowListModel>(
          QByteArrayList{"reviewId", "trackId", "trackTitle", "stars", "body", "createdAtLabel"}))
    , m_follow(new FollowAction(this))
{
}

ReviewerDetailViewModel::~ReviewerDetailViewModel() = default;

// The FollowAction is made in the constructor with no environment and only gets one here.
void ReviewerDetailViewModel::environmentReady()
{
    m_follow->setEnvironment(environment());
}

void ReviewerDetailViewModel::setHandle(const QString &handle)
{
    if (handle == m_handle)
        return;
    m_handle = handle;
    // The old reviewer's follow error would otherwise stay under the new reviewer's button.
    m_follow->clearError();
    setReviewer(std::nullopt);
    setReviews({});
    // handleChanged is emitted after the page is empty, so anything reacting to it sees no trace
    // of the previous reviewer.
    startOver();
    emit handleChanged();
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
    // A stored handle "abc" gives "@abc"; an empty handle gives an empty string rather than a lone
    // "@".
    return m_reviewer && !m_reviewer->handle.isEmpty() ? QLatin1Char('@') + m_reviewer->handle : QString();
}

QString ReviewerDetailViewModel::reviewCountText() const
{
    // For example, a reviewCount of 12 gives "12 件のレビュー".
    return m_reviewer ? QString::number(m_reviewer->reviewCount) + QStringLiteral(" 件のレビュー") : QString();
}

QString ReviewerDetailViewModel::helpfulText() const
{
    return m_reviewer ? compactCount(m_reviewer->helpfulTotal) : QString();
}

void ReviewerDetailViewModel::setReviewer(const std::optional<Reviewer> &reviewer)
{
    // contentChanged follows only when assignNotifying reports that the value was actually
    // replaced.
    if (assignNotifying(m_reviewer, reviewer, this, &ReviewerDetailViewModel::reviewerChanged))
        contentChanged();
}

void ReviewerDetailViewModel::setReviews(const QList<ReviewerAuthoredReview> &reviews)
{
    QList<RowListModel::Row> rows;
    rows.reserve(reviews.size());
    for (const ReviewerAuthoredReview &review : reviews) {
        // Ids are stored as doubles because QML numbers hold them that way.
        rows.append({{"reviewId", double(review.id)},
                     {"trackId", double(review.trackID)},
                     {"trackTitle", review.trackTitle.isEmpty() ? QStringLiteral("不明な楽曲") : review.trackTitle},
                     {"stars", filledStars(review.rating)},
                     {"body", review.body},
                     {"createdAtLabel", review.createdAtLabel}});
    }
    // Keyed: a reload whose labels moved on keeps the list where it was scrolled to.
    m_rows->setRowsKeyed(rows, "reviewId");
}

QCoro::Task<void> ReviewerDetailViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    AppEnvironment *env = environment();
    ReviewersService *service = &env->reviewersService();
    FollowSet *follows = &env->followSet();
    // Copied so that every step of this load asks about the handle it started with.
    const QString handle = m_handle;
    const std::optional<Reviewer> reviewer = co_await current(ticket, service->reviewer(handle, token));
    // A missing reviewer ends the load, so neither the reviews nor the follow set are read.
    if (!reviewer) {
        setReviewer(std::nullopt);
        setErrorMessage(QStringLiteral("レビュアーが見つかりません"));
        co_return;
    }
    setReviewer(reviewer);

    // The reviews are looked up by the found reviewer's profile id, not by the handle, and at most
    // reviewLimit (30) are read.
    const QList<ReviewerAuthoredReview> reviews =
        co_await current(ticket, service->authoredReviews(reviewer->profileID, reviewLimit, token));
    setReviews(reviews);

    // When signed out, no follow request is made.
    if (const std::optional<QUuid> viewer = signedInProfile()) {
        // Handed to the application's follow set by its rules: a follow tapped meanwhile knows
        // better, and an answer for a profile that has since signed out is dropped.
        co_await current(ticket, follows->read(*viewer, token));
    }
}

} // namespace kestro
