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

// The creators a signed-in user follows, read into the application's set by its rules (a follow
// tapped meanwhile keeps what it showed, an answer for a profile signed out since is dropped);
// nobody, without a request, when signed out.
QCoro::Task<QSet<QUuid>> readFollowSet(FollowSet &follows, std::optional<QUuid> profileID, CancellationToken token)
{
    if (!profileID)
        co_return QSet<QUuid>{};
    co_return co_await follows.read(*profileID, token);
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
    QList<RowListModel::Row> rows;
    rows.reserve(reviewers.size());
    for (const Reviewer &reviewer : reviewers) {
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
    FollowSet *follows = &env->followSet();
    const std::optional<QUuid> viewer = signedInProfile();
    co_await startTogetherApplying(
        token,
        step([this, reviewers, ticket](CancellationToken c) { return current(ticket, reviewers->fetchReviewers(c)); },
             [this](QList<Reviewer> ranking) { setReviewers(ranking); }),
        step([this, follows, viewer, ticket](CancellationToken c) {
                 return current(ticket, readFollowSet(*follows, viewer, c));
             },
             [](const QSet<QUuid> &) {}));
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
