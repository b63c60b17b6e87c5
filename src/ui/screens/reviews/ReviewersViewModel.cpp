#include "ReviewersViewModel.h"

#include "ReviewsScreenText.h"
#include "RowListModel.h"

#include "base/Notifying.h"
#include "base/StartTogether.h"
#include "environment/AppEnvironment.h"
#include "services/library/FollowSet.h"
#include "services/library/FollowsService.h"
#include "services/reviews/ReviewersService.h"

#include <QPointer>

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
    : ScreenViewModel(parent)
    , m_rows(std::make_unique<RowListModel>(QByteArrayList{
          "reviewerKey", "profileId", "rank", "name", "initial", "color", "badge", "reviewCountText", "helpfulText",
          "genres", "stars", "lastReview", "lastTrackTitle", "openHandle", "hasLastTrack", "lastTrackId"}))
{
}

ReviewersViewModel::~ReviewersViewModel() = default;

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
    contentChanged();
}

void ReviewersViewModel::setActionError(const std::optional<QString> &message)
{
    assignNotifying(m_actionError, message, this, &ReviewersViewModel::actionErrorChanged);
}

QCoro::Task<void> ReviewersViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    AppEnvironment *env = environment();
    ReviewersService *reviewers = &env->reviewersService();
    FollowsService *followsService = &env->followsService();
    FollowSet *follows = &env->followSet();
    const std::optional<QUuid> viewer = signedInProfile();
    // The follow set is the application's; this read hands it over by its rules (a follow tapped
    // meanwhile keeps what it showed, an answer for a profile signed out since is dropped).
    const std::optional<FollowSet::Read> read = viewer ? std::make_optional(follows->beginRead(*viewer)) : std::nullopt;
    co_await startTogetherApplying(
        token,
        step([this, reviewers, ticket](CancellationToken c) { return current(ticket, reviewers->fetchReviewers(c)); },
             [this](QList<Reviewer> ranking) { setReviewers(ranking); }),
        step([this, followsService, viewer, ticket](CancellationToken c) {
                 return current(ticket, followSet(*followsService, viewer, c));
             },
             [follows, read](QSet<QUuid> followed) {
                 if (read)
                     follows->finishRead(*read, followed);
             }));
}

QCoro::Task<void> ReviewersViewModel::toggleFollow(QUuid creatorID, QUuid followerID)
{
    AppEnvironment *env = environment();
    if (!env)
        co_return;
    QPointer<ReviewersViewModel> self(this);
    const FollowToggle toggle = co_await env->followSet().toggle(creatorID, followerID);
    if (!self)
        co_return;
    if (!toggle.following) {
        if (toggle.failure)
            setActionError(toggle.failure);
        co_return;
    }
    setActionError(std::nullopt);
}

void ReviewersViewModel::toggleFollowAt(int row)
{
    const std::optional<QUuid> follower = signedInProfile();
    if (!follower || row < 0 || row >= m_reviewers.size())
        return;
    detach(toggleFollow(m_reviewers.at(row).profileID, *follower));
}

} // namespace kestro
