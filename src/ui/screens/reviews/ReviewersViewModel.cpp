/*
 * Backs the reviewer ranking screen. loadBody reads the signed-in profile once, then starts two
 * steps together through startTogetherApplying: the ranking and the follow set. Each step's answer
 * passes through current(ticket, …) before its apply callback runs. The ranking's callback
 * rebuilds the rows; the follow set's callback drops the result, because FollowSet keeps it and
 * the FollowAction reads from there. isEmpty looks only at the rows, so a failed follow read does
 * not make the screen count as empty.
 */
#include "ReviewersViewModel.h"

#include "FollowAction.h"
#include "ReviewsScreenText.h"
#include "RowListModel.h"

#include "base/StartTogether.h"
#include "environment/AppEnvironment.h"
#include "services/library/FollowSet.h"
#include "services/reviews/ReviewModels.h"
#include "services/reviews/ReviewersService.h"

namespace kestro {

namespace {

// The creators a signed-in user follows, read into the application's set by its rules (a follow
// tapped meanwhile keeps what it showed, an answer for a profile signed out since is dropped);
// nobody, without a request, when signed out.
QCoro::Task<QSet<QUuid>> readFollowSet(FollowSet &follows, std::optional<QUuid> profileID, CancellationToken token)
{
    // When signed out, an empty set is returned without contacting FollowSet.
    if (!profileID)
        co_return QSet<QUuid>{};
    co_return co_await follows.read(*profileID, token);
}

} // namespace

// The role names must match the keys setReviewers writes into each row.
ReviewersViewModel::ReviewersViewModel(QObject *parent)
    : ScreenViewModel(parent)
    , m_rows(std::make_unique<RowListModel>(QByteArrayList{
          "reviewerKey", "profileId", "rank", "name", "initial", "color", "badge", "reviewCountText", "helpfulText",
          "genres", "stars", "lastReview", "lastTrackTitle", "openHandle", "hasLastTrack", "lastTrackId"}))
    , m_follow(new FollowAction(this))
{
}

ReviewersViewModel::~ReviewersViewModel() = default;

// The FollowAction is made in the constructor with no environment and only gets one here.
void ReviewersViewModel::environmentReady()
{
    m_follow->setEnvironment(environment());
}

bool ReviewersViewModel::isEmpty() const
{
    return m_rows->count() == 0;
}

void ReviewersViewModel::setReviewers(const QList<Reviewer> &reviewers)
{
    QList<RowListModel::Row> rows;
    rows.reserve(reviewers.size());
    for (const Reviewer &reviewer : reviewers) {
        // A reviewer with no last track gives hasLastTrack false and lastTrackId 0; QML should
        // check hasLastTrack first. openHandle is trimmed, so a handle of only spaces gives an
        // empty string.
        rows.append({{"reviewerKey", reviewer.identity()},
                     {"profileId", profileIdText(reviewer.profileID)},
                     {"rank", reviewer.rank},
                     {"name", reviewer.name},
                     {"initial", reviewerInitial(reviewer.name)},
                     {"color", reviewer.color},
                     {"badge", rawValue(reviewer.badge)},
                     {"reviewCountText", QString::number(reviewer.reviewCount) + QStringLiteral(" 件のレビュー")},
                     {"helpfulText", compactCount(reviewer.helpfulTotal)},
                     {"genres", reviewer.genres},
                     {"stars", filledStars(reviewer.lastRating)},
                     {"lastReview", reviewer.lastReview.isEmpty() ? QStringLiteral("（レビューなし）") : reviewer.lastReview},
                     {"lastTrackTitle", reviewer.lastTrackTitle},
                     {"openHandle", reviewer.handle.trimmed()},
                     {"hasLastTrack", reviewer.lastTrackID.has_value()},
                     {"lastTrackId", double(reviewer.lastTrackID.value_or(0))}});
    }
    // The whole list is replaced rather than matched by key, unlike the article and reviewer-page
    // lists.
    m_rows->setRows(rows);
    contentChanged();
}

QCoro::Task<void> ReviewersViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    AppEnvironment *env = environment();
    ReviewersService *reviewers = &env->reviewersService();
    FollowSet *follows = &env->followSet();
    // Read before either step starts, so the follow read is for the profile that was signed in
    // when the load began.
    const std::optional<QUuid> viewer = signedInProfile();
    co_await startTogetherApplying(
        token,
        step([this, reviewers, ticket](CancellationToken c) { return current(ticket, reviewers->fetchReviewers(c)); },
             [this](QList<Reviewer> ranking) { setReviewers(ranking); }),
        step([this, follows, viewer, ticket](CancellationToken c) {
                 // The captured ticket lets current drop an answer that arrives after another load
                 // has started.
                 return current(ticket, readFollowSet(*follows, viewer, c));
             },
             [](const QSet<QUuid> &) {}));
}

} // namespace kestro
