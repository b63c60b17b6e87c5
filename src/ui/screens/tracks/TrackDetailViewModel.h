#pragma once

#include "PlayerPageViewModel.h"
#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "models/Track.h"
#include "services/reviews/ReviewModels.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <utility>

namespace kestro {

class DanmakuViewModel;
class FollowAction;
class PlayerViewModel;
class ReviewListModel;
class RowListModel;

// Everything the page of one own track holds and does: the track and its comments
// (DanmakuViewModel), the load that reads them and then the reviews, the related tracks,
// the likes and the follow state; the like, follow (`follow`) and review actions with the one
// line of error they share; the player's state as it concerns this track, the play, seek and buzz
// actions, the full-screen switch and the overlaid controls that hide while the track plays.
//
// A page keeps its view models for its track; another track id starts everything over (and loads
// it at once while the page is on display). The load is the page's and ends with it; the writes
// the person starts (plays, posts, likes, follows, reviews) run to their end after the page is
// gone. Every task stops touching the page once it is gone. A write's answer is the account's that
// started it: it empties that account's drafts while they are still its own and shows in the
// lists and the action line only while that account is signed in. At each change of the signed-in
// profile the page reads its track again: a private track goes at once, also from a page in the
// history; a public one stays on screen through that read, failed or not, as through any reload.
// Properties notify only when their values change. Main thread only.
//
// The page's `state` follows the track's own read (contentState), not the whole load: the page
// shows its track, or the failure of that read, as soon as the read ends, while the reads after it
// go on. errorMessage holds the track's failed read from then on; a failure of the reads after it
// goes to the action error line.
// (The base is named in full: the QML type registrar matches a base class by its qualified name.)
class TrackDetailViewModel : public kestro::PlayerPageViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The track id as QML numbers hold it (exact up to 2^53).
    Q_PROPERTY(double trackId READ trackIDValue WRITE setTrackIDValue NOTIFY trackIdChanged)
    Q_PROPERTY(kestro::DanmakuViewModel *danmaku READ danmaku NOTIFY viewModelsChanged)
    // The loaded track (empty texts and zeros until there is one).
    Q_PROPERTY(QString title READ title NOTIFY trackChanged)
    Q_PROPERTY(QString creatorName READ creatorName NOTIFY trackChanged)
    // Creator name, genre and play count joined by " ・ ".
    Q_PROPERTY(QString creatorLine READ creatorLine NOTIFY trackChanged)
    Q_PROPERTY(QString art READ art NOTIFY trackChanged)
    // The raw creation origin; empty when the track has none.
    Q_PROPERTY(QString creationOrigin READ creationOrigin NOTIFY trackChanged)
    Q_PROPERTY(QString playCountText READ playCountText NOTIFY trackChanged)
    // The like count as loaded (a like or unlike does not move it).
    Q_PROPERTY(QString likeCountText READ likeCountText NOTIFY trackChanged)
    Q_PROPERTY(int ratingStars READ ratingStars NOTIFY trackChanged)
    Q_PROPERTY(QString ratingText READ ratingText NOTIFY trackChanged)

    Q_PROPERTY(kestro::ReviewListModel *reviews READ reviewsModel CONSTANT)
    // Up to four tracks; rows: trackId, title, creatorName, art, ratingText.
    Q_PROPERTY(kestro::RowListModel *upNext READ upNextModel CONSTANT)
    // The creator's profile id (lower-case, without braces); empty without one.
    Q_PROPERTY(QString creatorId READ creatorId NOTIFY trackChanged)
    Q_PROPERTY(bool showsFollowButton READ showsFollowButton NOTIFY showsFollowButtonChanged)
    // The follow button's action; its failures show on the page's action error line.
    Q_PROPERTY(kestro::FollowAction *follow READ follow CONSTANT)

    Q_PROPERTY(bool isLiked READ isLiked NOTIFY likeStateChanged)
    Q_PROPERTY(bool isLikeBusy READ isLikeBusy NOTIFY likeStateChanged)
    Q_PROPERTY(QString likeHelpText READ likeHelpText NOTIFY likeStateChanged)

    Q_PROPERTY(bool isPlayerFullscreen READ isPlayerFullscreen NOTIFY isPlayerFullscreenChanged)

    Q_MOC_INCLUDE("DanmakuViewModel.h")
    Q_MOC_INCLUDE("FollowAction.h")
    Q_MOC_INCLUDE("ReviewListModel.h")
    Q_MOC_INCLUDE("RowListModel.h")

public:
    // Where the track's own read stands: running with no track (Loading), ended without one
    // (Error), a track to show (Page), or not started yet (Nothing).
    enum class ContentState { Loading, Error, Page, Nothing };
    Q_ENUM(ContentState)

    static constexpr qint64 upNextLimit = 4;

    // The services come with `environment`.
    explicit TrackDetailViewModel(QObject *parent = nullptr);
    ~TrackDetailViewModel() override;

    qint64 trackID() const { return m_trackID.value_or(0); }
    // Another id starts the page over: its view models and state are made anew, and a page on
    // display loads the new track.
    void setTrackID(qint64 trackID);

    DanmakuViewModel *danmaku() const { return m_danmaku; }
    ContentState contentState() const;

    const std::optional<Track> &track() const { return m_track; }
    QString title() const;
    QString creatorName() const;
    QString creatorId() const;
    QString creatorLine() const;
    QString art() const;
    QString creationOrigin() const;
    QString playCountText() const;
    QString likeCountText() const;
    int ratingStars() const;
    QString ratingText() const;

    ReviewListModel *reviewsModel() const { return m_reviews.get(); }
    const QList<Track> &upNext() const { return m_upNext; }
    RowListModel *upNextModel() const { return m_upNextRows.get(); }
    bool showsFollowButton() const;
    FollowAction *follow() const { return m_follow; }

    bool isLiked() const;
    bool isLikeBusy() const;
    QString likeHelpText() const;

    bool isPlayerFullscreen() const { return m_isPlayerFullscreen; }

    // The track followed by the up-next tracks: what a play of this page queues.
    QList<Track> playQueue() const;

    // Actions, each done to its end (the QML forms below start them and return).
    QCoro::Task<void> toggleLikeTask();
    QCoro::Task<void> submitReviewTask();
    // Starts this track with the page's queue when the player holds another item; returns
    // whether the player holds this track afterwards.
    QCoro::Task<bool> playHere();
    // Seeks this track to `seconds`, starting it first (and waiting for that) when it is not the
    // player's item.
    QCoro::Task<void> seekTask(double seconds);
    QCoro::Task<void> listenToBuzzTask();
    QCoro::Task<void> playUpNextTask(int index);

    // --- for QML ---
    Q_INVOKABLE void toggleLike();
    Q_INVOKABLE void submitReview();
    // The big play button: toggles this track when it is the player's, else starts it.
    Q_INVOKABLE void pressPlay();
    // The seek bar under the stage, and the full-screen one (which also shows the controls).
    Q_INVOKABLE void seekFromHeatmap(double seconds);
    Q_INVOKABLE void seekFromFullscreen(double seconds);
    Q_INVOKABLE void listenToBuzz();
    // Posts the draft at this track's position (0 while the player holds another item).
    Q_INVOKABLE void postComment();
    // Replaces the draft with `emoji` and posts it.
    Q_INVOKABLE void postEmoji(const QString &emoji);
    Q_INVOKABLE void playUpNext(int index);
    Q_INVOKABLE void enterFullscreen();
    Q_INVOKABLE void exitFullscreen();

signals:
    void trackIdChanged();
    void viewModelsChanged();
    void contentStateChanged();
    void trackChanged();
    void upNextChanged();
    void showsFollowButtonChanged();
    void likeStateChanged();
    void isPlayerFullscreenChanged();

protected:
    // The page's load: the track, then its comments, then the reviews and related tracks
    // together, then the likes and the follow state.
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    // Nothing to show until there is a track; its read, not the whole load, is what the page waits
    // for.
    bool isEmpty() const override { return m_contentState != ContentState::Page; }
    bool isReadingContent() const override { return m_contentState == ContentState::Loading; }
    void environmentReady() override;
    // The heart and the follow button follow who is signed in; another account finds the review
    // form, the comment box and the action line empty. A private track goes at once.
    void accountChanged(bool anotherAccount) override;
    // With the environment's services and a track id.
    bool canLoad() const override { return ready(); }

private:
    struct LikeState {
        bool liked = false;
        bool busy = false;
        bool signedIn = false;
        bool operator==(const LikeState &) const = default;
    };

    double trackIDValue() const { return double(trackID()); }
    void setTrackIDValue(double id);
    std::optional<QUuid> profileID() const;
    bool ready() const { return environment() && m_trackID.has_value(); }

    // Makes the track's view models and page state afresh (the old ones go), and starts the
    // page's load over (ScreenViewModel::startOver).
    void startTrackOver();
    // Reads the track for the load holding `ticket`. A failure keeps the track read before and
    // sets its message (errorMessage) until a later read succeeds; a cancellation, or a replaced
    // load, changes neither. Never throws.
    QCoro::Task<void> readTrack(CancellationToken token, Ticket ticket);
    void setTrack(const std::optional<Track> &track);
    // The page no longer shows its track: the track goes with its comments, reviews, the tracks
    // after it, the buzz and full screen.
    void dropTrack();
    void setReadingTrack(bool reading);
    void setReviews(const QList<Review> &reviews);
    // Shows the reviews that read `read` (beginReviewsRead()) answered, unless a newer read's show.
    void showReviews(quint64 read, const QList<Review> &reviews);
    void setUpNext(const QList<Track> &tracks);
    void setPlayerFullscreen(bool fullscreen);
    void reportFailure(std::exception_ptr failure);

    // Derived values, recomputed when what they come from changes.
    void syncContentState();
    void syncShowsFollowButton();
    void syncLikeState();
    // The stage's length before the player holds the track: the track's own.
    void syncKnownDuration();

    QCoro::Task<void> loadSocial(CancellationToken token);

    // The environment's, which the page follows and drives.
    PlayerViewModel *m_player = nullptr;
    // The stage's controls are shown afresh for every track.
    std::optional<qint64> m_trackID;

    std::optional<Track> m_track;
    // While the track's own read runs (the page's load goes on after it).
    bool m_isReadingTrack = false;
    // Counts the track's reads begun, so that only the newest one ends the reading state.
    quint64 m_trackReads = 0;
    DanmakuViewModel *m_danmaku = nullptr;
    std::unique_ptr<ReviewListModel> m_reviews;
    QList<Track> m_upNext;
    std::unique_ptr<RowListModel> m_upNextRows;
    FollowAction *m_follow = nullptr;
    bool m_isPlayerFullscreen = false;

    ContentState m_contentState = ContentState::Loading;
    bool m_showsFollowButton = false;
    LikeState m_likeState;

    // One per track: a new track ends what the old one started, as if the page had gone.
    std::unique_ptr<Lifetime> m_lifetime;
};

} // namespace kestro
