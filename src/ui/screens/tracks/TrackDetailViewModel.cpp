#include "TrackDetailViewModel.h"

#include "DanmakuCommentListModel.h"
#include "DanmakuViewModel.h"
#include "FollowAction.h"
#include "KestroFormat.h"
#include "ReviewListModel.h"
#include "RowListModel.h"
#include "TrackPageFormat.h"

#include "base/ErrorHelpers.h"
#include "base/Graphemes.h"
#include "base/Notifying.h"
#include "base/StartTogether.h"
#include "environment/AppEnvironment.h"
#include "services/accounts/AuthViewModel.h"
#include "services/catalog/CatalogService.h"
#include "services/library/FollowSet.h"
#include "services/library/LikesViewModel.h"
#include "services/playback/PlayerViewModel.h"
#include "services/reviews/ReviewsService.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {

const QString kSeparator = QStringLiteral(" ・ ");
const QByteArrayList kUpNextRoles{"trackId", "title", "creatorName", "art", "ratingText"};

} // namespace

TrackDetailViewModel::TrackDetailViewModel(QObject *parent)
    : PlayerPageViewModel(ReviewDraft::OverLimit::Cut, parent)
    , m_reviews(std::make_unique<ReviewListModel>())
    , m_upNextRows(std::make_unique<RowListModel>(kUpNextRoles))
    , m_follow(new FollowAction(this))
    , m_lifetime(std::make_unique<Lifetime>())
{
    // What the track page shows is what the account signed in may read: it reads again at each
    // change.
    setReloadsOnProfileChange(true);
    // The track's failed read is the page's error state as soon as that read ends.
    connect(this, &ScreenViewModel::errorMessageChanged, this, &TrackDetailViewModel::syncContentState);
    // A follow shares the page's one line of action errors.
    connect(m_follow, &FollowAction::failed, this, [this](const QString &message) { setActionError(message); });
    connect(m_follow, &FollowAction::toggled, this, [this] { setActionError(std::nullopt); });
}

TrackDetailViewModel::~TrackDetailViewModel() = default;

// --- inputs ---

void TrackDetailViewModel::environmentReady()
{
    AppEnvironment &environment = *this->environment();
    m_player = &environment.playerViewModel();
    stage()->setPlayer(m_player, [this](const PlayerViewModel &player) {
        const std::optional<Track> &current = player.currentTrack();
        return m_trackID && current && current->id == *m_trackID;
    });
    m_follow->setEnvironment(&environment);
    LikesViewModel *likes = &environment.likesViewModel();
    connect(likes, &LikesViewModel::likedIDsChanged, this, &TrackDetailViewModel::syncLikeState);
    connect(likes, &LikesViewModel::busyIDsChanged, this, &TrackDetailViewModel::syncLikeState);
    startTrackOver();
}

void TrackDetailViewModel::accountChanged(bool anotherAccount)
{
    // The form and the action line are emptied already; the comment being typed was the previous
    // account's too.
    if (anotherAccount && m_danmaku)
        m_danmaku->setDraft(QString());
    if (m_danmaku && profileID())
        m_danmaku->signedIn();
    if (m_danmaku)
        m_danmaku->accountChanged();
    // The track was read for the profile before. A private one was its owner's to read and goes
    // at once, also from a page in the history. A public one is anyone's: it stays on screen while
    // the page reads it again, and through a failed read, as any reload does.
    if (m_track && !m_track->isPublic)
        dropTrack();
    syncLikeState();
    syncShowsFollowButton();
    // The application's follow set was emptied for the new profile; the page's next load reads it
    // again for this account (a page on display starts that load now).
}

void TrackDetailViewModel::setTrackID(qint64 trackID)
{
    if (m_trackID == trackID)
        return;
    m_trackID = trackID;
    startTrackOver();
    emit trackIdChanged();
}

void TrackDetailViewModel::setTrackIDValue(double id)
{
    if (!std::isfinite(id))
        return;
    setTrackID(qint64(std::llround(id)));
}

void TrackDetailViewModel::startTrackOver()
{
    // What the previous track started ends here, as if the page had gone.
    m_lifetime = std::make_unique<Lifetime>();

    DanmakuViewModel *oldDanmaku = std::exchange(m_danmaku, nullptr);
    // The track before goes with its comments; a read still running for it writes nothing more.
    m_track.reset();
    m_isReadingTrack = false;
    if (ready())
        m_danmaku = new DanmakuViewModel(environment()->danmakuService(), *m_trackID, this);
    stage()->setComments(m_danmaku ? m_danmaku->commentsModel() : nullptr);
    if (oldDanmaku || m_danmaku)
        emit viewModelsChanged();
    if (oldDanmaku) {
        // Views may still hold the old one until they rebind.
        oldDanmaku->deleteLater();
        emit trackChanged();
    }
    // What the track before showed goes with it, also its failure, and a load still running for
    // it writes nothing more; a page on display loads the new track (its first read starts here,
    // the rest below is cleared before any answer can land).
    startOver();

    setReviews({});
    setUpNext({});
    reviewDraft()->setRating(0);
    reviewDraft()->setBody(QString());
    setActionError(std::nullopt);
    setDanmakuOn(true);
    setCommentsOpen(false);
    setPlayerFullscreen(false);
    stage()->showChrome(false);
    stage()->clearBuzz();

    syncContentState();
    syncShowsFollowButton();
    syncLikeState();
    syncKnownDuration();
    stage()->sync();
}

// --- the track ---

TrackDetailViewModel::ContentState TrackDetailViewModel::contentState() const
{
    return m_contentState;
}

void TrackDetailViewModel::syncContentState()
{
    ContentState state = ContentState::Nothing;
    if (!m_danmaku)
        state = ContentState::Loading;
    else if (m_track)
        state = ContentState::Page;
    else if (m_isReadingTrack)
        state = ContentState::Loading;
    else if (errorMessage())
        state = ContentState::Error;
    if (assignNotifying(m_contentState, state, this, &TrackDetailViewModel::contentStateChanged))
        contentChanged();
}

void TrackDetailViewModel::setTrack(const std::optional<Track> &track)
{
    if (!assignNotifying(m_track, track, this, &TrackDetailViewModel::trackChanged))
        return;
    // Loads may overlap: the track can land after the reading state already ended.
    syncContentState();
    syncShowsFollowButton();
    syncKnownDuration();
}

void TrackDetailViewModel::setReadingTrack(bool reading)
{
    m_isReadingTrack = reading;
    syncContentState();
}

void TrackDetailViewModel::dropTrack()
{
    setTrack(std::nullopt);
    // What was read with it, and what the stage did with it, go too: the page keeps nothing of a
    // track it may not show (the drafts stay, as they are the user's).
    if (m_danmaku)
        m_danmaku->clearComments();
    setReviews({});
    setUpNext({});
    stage()->clearBuzz();
    setPlayerFullscreen(false);
}

QString TrackDetailViewModel::title() const
{
    return track() ? track()->title : QString();
}

QString TrackDetailViewModel::creatorName() const
{
    return track() ? track()->creatorName : QString();
}

QString TrackDetailViewModel::creatorId() const
{
    return track() && track()->creatorID ? track()->creatorID->toString(QUuid::WithoutBraces) : QString();
}

QString TrackDetailViewModel::creatorLine() const
{
    if (!track())
        return {};
    return QStringList{track()->creatorName, track()->genre, track()->playCountText()}.join(kSeparator);
}

QString TrackDetailViewModel::art() const
{
    return track() ? track()->art : QString();
}

QString TrackDetailViewModel::creationOrigin() const
{
    return track() ? track()->creationOrigin.value_or(QString()) : QString();
}

QString TrackDetailViewModel::playCountText() const
{
    return track() ? track()->playCountText() : QString();
}

QString TrackDetailViewModel::likeCountText() const
{
    return tracks::compactCount(track() ? track()->likeCount : 0);
}

int TrackDetailViewModel::ratingStars() const
{
    return design::format::starCount(track() ? track()->ratingAvg : 0);
}

QString TrackDetailViewModel::ratingText() const
{
    return design::format::ratingText(track() ? track()->ratingAvg : 0);
}

// --- page state ---

void TrackDetailViewModel::setReviews(const QList<Review> &reviews)
{
    m_reviews->setReviews(reviews);
}

void TrackDetailViewModel::showReviews(quint64 read, const QList<Review> &reviews)
{
    if (showsReviewsRead(read))
        setReviews(reviews);
}

QList<Track> TrackDetailViewModel::playQueue() const
{
    QList<Track> queue;
    if (track())
        queue.append(*track());
    queue.append(m_upNext);
    return queue;
}

void TrackDetailViewModel::setUpNext(const QList<Track> &tracks)
{
    if (!assignNotifying(m_upNext, tracks, this, &TrackDetailViewModel::upNextChanged))
        return;
    QList<RowListModel::Row> rows;
    rows.reserve(tracks.size());
    for (const Track &each : tracks)
        rows.append({{"trackId", double(each.id)},
                     {"title", each.title},
                     {"creatorName", each.creatorName},
                     {"art", each.art},
                     {"ratingText", design::format::ratingText(each.ratingAvg)}});
    m_upNextRows->setRows(rows);
}

std::optional<QUuid> TrackDetailViewModel::profileID() const
{
    return environment() ? environment()->authViewModel().profileID() : std::nullopt;
}

bool TrackDetailViewModel::showsFollowButton() const
{
    return m_showsFollowButton;
}

void TrackDetailViewModel::syncShowsFollowButton()
{
    // A signed-out user sees the button; the creator on their own track does not.
    const bool shows = track() && track()->creatorID && track()->creatorID != profileID();
    assignNotifying(m_showsFollowButton, shows, this, &TrackDetailViewModel::showsFollowButtonChanged);
}

void TrackDetailViewModel::reportFailure(std::exception_ptr failure)
{
    if (!isCancellationError(failure))
        setActionError(userFacingMessage(failure));
}

bool TrackDetailViewModel::isLiked() const
{
    return m_likeState.liked;
}

bool TrackDetailViewModel::isLikeBusy() const
{
    return m_likeState.busy;
}

QString TrackDetailViewModel::likeHelpText() const
{
    if (!m_likeState.signedIn)
        return signInRequiredText();
    return m_likeState.liked ? QStringLiteral("いいね解除") : QStringLiteral("いいね");
}

void TrackDetailViewModel::syncLikeState()
{
    LikeState state;
    if (environment() && m_trackID) {
        state.liked = environment()->likesViewModel().isLiked(*m_trackID);
        state.busy = environment()->likesViewModel().isBusy(*m_trackID);
    }
    state.signedIn = profileID().has_value();
    assignNotifying(m_likeState, state, this, &TrackDetailViewModel::likeStateChanged);
}

void TrackDetailViewModel::setPlayerFullscreen(bool fullscreen)
{
    assignNotifying(m_isPlayerFullscreen, fullscreen, this, &TrackDetailViewModel::isPlayerFullscreenChanged);
}

// --- the player as it concerns this track ---

void TrackDetailViewModel::syncKnownDuration()
{
    stage()->setKnownDuration(double(track() ? track()->durationSeconds : 0));
}

// --- the load ---

QCoro::Task<void> TrackDetailViewModel::readTrack(CancellationToken token, Ticket ticket)
{
    // Cancelled when the page or its track goes: afterwards nothing here may be touched.
    const Lifetime &lifetime = *m_lifetime;
    const CancellationToken alive = lifetime.token();
    const qint64 trackID = *m_trackID;
    // Reads overlap when a load replaces another: only the newest one ends the reading state.
    const quint64 read = ++m_trackReads;
    setReadingTrack(true);
    try {
        const Track track = co_await lifetime(environment()->catalogService().fetchTrack(trackID, std::move(token)));
        // A load replaced meanwhile (another profile signed in) read for someone else.
        if (isCurrent(ticket)) {
            setTrack(track);
            setErrorMessage(std::nullopt);
        }
    } catch (...) {
        if (alive.isCancelled())
            co_return;
        const std::exception_ptr failure = std::current_exception();
        // The track already shown stays: the message is the page's error state only without one.
        if (!isCancellationError(failure) && isCurrent(ticket))
            setErrorMessage(userFacingMessage(failure));
    }
    // The track's read has ended: the page shows what it gave (contentState) from now on, its
    // failure too, while the reads after it go on. A replaced read leaves the state to the read
    // that replaced it.
    if (read == m_trackReads)
        setReadingTrack(false);
}

QCoro::Task<void> TrackDetailViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    if (!m_danmaku)
        co_return;
    // Another track ends the load too, as if the page had gone.
    const Lifetime &lifetime = *m_lifetime;
    const Lifetime::Scope scope = lifetime.scope(token);
    // Neither read throws: the track's failure is the page's message, the comments' stays in
    // their view model.
    co_await current(ticket, lifetime(readTrack(scope.token(), ticket)));
    scope.token().throwIfCancelled();
    co_await current(ticket, (*m_lifetime)(m_danmaku->load(scope.token())));
    scope.token().throwIfCancelled();
    try {
        co_await loadSocial(scope.token());
    } catch (...) {
        // A cancellation may mean the page is gone: it is passed on before anything is touched.
        const std::exception_ptr failure = std::current_exception();
        if (isCancellationError(failure))
            throw;
        // A load replaced at a change of profile read for the one before: it shows nothing.
        if (isCurrent(ticket))
            reportFailure(failure);
    }
}

QCoro::Task<void> TrackDetailViewModel::loadSocial(CancellationToken token)
{
    const qint64 trackID = *m_trackID;
    const Lifetime &lifetime = *m_lifetime;
    // Reviews and related tracks start together; a failure of the reviews stops the related
    // tracks and everything after.
    const quint64 reviewsRead = beginReviewsRead();
    co_await startTogetherApplying(
        token,
        step([this, &lifetime, trackID](CancellationToken t) { return lifetime(environment()->reviewsService().fetchReviews(trackID, t)); },
             [this, reviewsRead](QList<Review> reviews) { showReviews(reviewsRead, reviews); }),
        step([this, &lifetime, trackID](CancellationToken t) {
            return lifetime(environment()->catalogService().relatedTracks(trackID, upNextLimit, t));
        },
             [this](QList<Track> tracks) { setUpNext(tracks); }));

    co_await (*m_lifetime)(environment()->likesViewModel().refresh(profileID(), token));
    token.throwIfCancelled();

    const std::optional<QUuid> profile = profileID();
    const std::optional<Track> &loaded = track();
    if (profile && loaded && loaded->creatorID && *loaded->creatorID != *profile) {
        // The app-wide set, read afresh beside the page's other reads; a failure is the page's.
        co_await (*m_lifetime)(environment()->followSet().read(*profile, token));
    }
}

// --- like, follow, review ---

QCoro::Task<void> TrackDetailViewModel::toggleLikeTask()
{
    if (!ready())
        co_return;
    const AccountClaims::Claim claim = accountClaim();
    try {
        const LikeToggle toggled =
            co_await (*m_lifetime)(environment()->likesViewModel().toggle(*m_trackID, profileID()));
        // The outcome is the liking account's, to see while it is signed in. Asked signed out, the
        // answer (sign in first) comes at once, to whoever asked.
        if (toggled.userChanged || (claim.account() && !claim.isSignedIn()))
            co_return;
        if (toggled.liked)
            setActionError(std::nullopt);
        else if (toggled.failure)
            setActionError(toggled.failure);
    } catch (...) {
        // Only the page's going ends the toggle here.
    }
}

QCoro::Task<void> TrackDetailViewModel::submitReviewTask()
{
    if (!ready())
        co_return;
    const std::optional<QUuid> profile = profileID();
    if (!profile) {
        setActionError(signInRequiredText());
        co_return;
    }
    const qint64 trackID = *m_trackID;
    // The service trims.
    const QString body = reviewDraft()->bodyToSend();
    const int rating = std::max(reviewDraft()->rating(), 1);
    // The answer is the writer's: the form is emptied while it is still theirs (signed in,
    // signed out, or back again), so the text is not sent twice, but never once another account
    // has it; the list and the line show the answer only while the writer is signed in, and
    // otherwise their next read shows the review.
    const AccountClaims::Claim claim = accountClaim();
    try {
        // The save runs to its end even if the page goes; only the reload after it is the page's.
        co_await (*m_lifetime)(environment()->reviewsService().saveReview(trackID, *profile, rating, body));
        if (claim.ownsDrafts())
            reviewDraft()->setBody(QString());
        if (!claim.isSignedIn())
            co_return;
        const quint64 read = beginReviewsRead();
        const QList<Review> fresh = co_await (*m_lifetime)(environment()->reviewsService().fetchReviews(trackID, m_lifetime->token()));
        if (!claim.isSignedIn())
            co_return;
        showReviews(read, fresh);
        setActionError(std::nullopt);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!isCancellationError(failure) && claim.isSignedIn())
            reportFailure(failure);
    }
}

void TrackDetailViewModel::toggleLike()
{
    detach(toggleLikeTask());
}

void TrackDetailViewModel::submitReview()
{
    detach(submitReviewTask());
}

// --- playback ---

QCoro::Task<bool> TrackDetailViewModel::playHere()
{
    if (!ready() || !track())
        co_return false;
    if (stage()->isCurrent())
        co_return true;
    try {
        co_await (*m_lifetime)(m_player->play(*track(), playQueue()));
    } catch (...) {
        // The page went while the track started.
        co_return false;
    }
    co_return stage()->isCurrent();
}

QCoro::Task<void> TrackDetailViewModel::seekTask(double seconds)
{
    if (!ready())
        co_return;
    // A seek reaches the player only once it holds this track, never the item before it.
    const bool here = co_await playHere();
    if (here)
        m_player->seek(seconds);
}

QCoro::Task<void> TrackDetailViewModel::listenToBuzzTask()
{
    if (!ready() || !stage()->buzzWindow())
        co_return;
    const auto [start, end] = *stage()->buzzWindow();
    stage()->clearBuzz();
    const quint64 generation = stage()->buzzGeneration();
    if (stage()->isCurrent() && !m_player->isPlaying())
        m_player->togglePlayPause();
    const bool here = co_await playHere();
    // Something else cleared the buzz, or another item took the player, while this one started.
    if (!here || generation != stage()->buzzGeneration())
        co_return;
    m_player->seek(start);
    stage()->setBuzzEnd(start, end);
}

QCoro::Task<void> TrackDetailViewModel::playUpNextTask(int index)
{
    if (!ready() || index < 0 || index >= m_upNext.size())
        co_return;
    try {
        co_await (*m_lifetime)(m_player->play(m_upNext.at(index), m_upNext));
    } catch (...) {
        // The page went while the track started.
    }
}

void TrackDetailViewModel::pressPlay()
{
    if (!ready() || !track())
        return;
    stage()->clearBuzz();
    stage()->revealChrome();
    if (stage()->isCurrent())
        m_player->togglePlayPause();
    else
        detach([](TrackDetailViewModel *self) -> QCoro::Task<void> { co_await self->playHere(); }(this));
}

void TrackDetailViewModel::seekFromHeatmap(double seconds)
{
    if (!ready())
        return;
    stage()->clearBuzz();
    detach(seekTask(seconds));
}

void TrackDetailViewModel::seekFromFullscreen(double seconds)
{
    if (!ready())
        return;
    stage()->revealChrome();
    seekFromHeatmap(seconds);
}

void TrackDetailViewModel::listenToBuzz()
{
    detach(listenToBuzzTask());
}

void TrackDetailViewModel::postComment()
{
    if (!ready() || !m_danmaku)
        return;
    // The page's own position: another item's time means nothing on this track. The post's
    // answer is the writing account's (its claim).
    detach(m_danmaku->post(stage()->position(), profileID(), accountClaim()));
}

void TrackDetailViewModel::postEmoji(const QString &emoji)
{
    if (!m_danmaku)
        return;
    m_danmaku->setDraft(emoji);
    postComment();
}

void TrackDetailViewModel::playUpNext(int index)
{
    detach(playUpNextTask(index));
}

// --- the overlaid controls and full screen ---

void TrackDetailViewModel::enterFullscreen()
{
    stage()->revealChrome();
    setPlayerFullscreen(true);
}

void TrackDetailViewModel::exitFullscreen()
{
    setPlayerFullscreen(false);
}

} // namespace kestro
