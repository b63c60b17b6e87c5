#pragma once

#include "PlayerPageViewModel.h"
#include "SentComments.h"
#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "models/AmTrackCacheRow.h"
#include "models/AppleMusicSong.h"
#include "services/danmaku/DanmakuComment.h"
#include "services/reviews/AmReviewsService.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <utility>

namespace kestro {

class AmDanmakuService;
class AppEnvironment;
class AppleMusicAuthService;
class AppleMusicCacheService;
class AuthViewModel;
class DanmakuCommentListModel;
class PlayerViewModel;
class RowListModel;

// Everything the page of one Apple Music song holds and does: the load of the song from the shared
// track cache with its reviews, up-next entries and flying comments; the stage's controls that
// hide while the song plays, the seek and "バズを聴く" actions; comment posting with the gate for
// users who cannot post; the review editor; the preview banner; and the one line of action errors.
//
// The song plays only through the application's player. A seek or a buzz that has to start the
// song first waits until the player has started this very song, so it never moves the item that
// was playing before. The load belongs to the page and ends with it; a review save or delete and
// a comment post are the person's and run to their end after the page is gone, touching it only
// while it is there. Their answer belongs to the account that asked: it ends that account's busy
// editor, empties its editor or composer while the page still holds them for it (also through a
// sign-out and its return), never another account's; the lists and the action line show it only
// while that account is signed in. A change of account reads the page again. Properties notify
// only when their values change. Main thread only.
//
// A screen view model: `state` is Content once there is a song, and errorMessage holds the last
// load's failure or "楽曲が見つかりません". Another catalog id is loaded at once while the page is
// on display.
// (The base is named in full: the QML type registrar matches a base class by its qualified name.)
class AppleMusicTrackDetailViewModel : public kestro::PlayerPageViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString catalogId READ catalogId WRITE setCatalogId NOTIFY catalogIdChanged)

    // The song (empty texts until there is one).
    Q_PROPERTY(bool hasSong READ hasSong NOTIFY songChanged)
    Q_PROPERTY(kestro::AppleMusicSong song READ songValue NOTIFY songChanged)
    // The rating summary: stars and average only when the cache row has an average; the count
    // from the row, else the loaded reviews.
    Q_PROPERTY(bool hasRating READ hasRating NOTIFY ratingChanged)
    Q_PROPERTY(int ratingStars READ ratingStars NOTIFY ratingChanged)
    Q_PROPERTY(QString ratingText READ ratingText NOTIFY ratingChanged)
    Q_PROPERTY(QString reviewCountText READ reviewCountText NOTIFY ratingChanged)

    // Rows: reviewId, authorName, starsText, body, authorColor, isMine.
    Q_PROPERTY(kestro::RowListModel *reviews READ reviewsModel CONSTANT)
    // Rows: itemKey, isAppleMusic, song, ratingAvg, isAvailable, trackId, title, creatorName, art.
    Q_PROPERTY(kestro::RowListModel *upNext READ upNextModel CONSTANT)
    Q_PROPERTY(kestro::DanmakuCommentListModel *danmaku READ danmakuModel CONSTANT)

    Q_PROPERTY(QString danmakuBody READ danmakuBody WRITE setDanmakuBody NOTIFY danmakuBodyChanged)
    Q_PROPERTY(bool authorizing READ authorizing NOTIFY authorizingChanged)
    // The Apple Music authorization as the page reads it.
    Q_PROPERTY(bool isAuthorized READ isAuthorized NOTIFY authorizationChanged)
    Q_PROPERTY(bool canPostDanmaku READ canPostDanmaku NOTIFY authorizationChanged)
    Q_PROPERTY(bool showsPreviewBanner READ showsPreviewBanner NOTIFY showsPreviewBannerChanged)
    Q_PROPERTY(PreviewBanner previewBanner READ previewBanner NOTIFY authorizationChanged)

    // The editor speaks of updating (an own review is loaded or being edited); delete offered.
    Q_PROPERTY(bool isUpdatingReview READ isUpdatingReview NOTIFY editorChanged)
    Q_PROPERTY(bool canDeleteReview READ canDeleteReview NOTIFY editorChanged)
    Q_PROPERTY(bool isSavingReview READ isSavingReview NOTIFY isSavingReviewChanged)

    // The song the add-to-playlist sheet is shown for.
    Q_PROPERTY(bool hasAddSong READ hasAddSong NOTIFY addSongChanged)
    Q_PROPERTY(kestro::AppleMusicSong addSong READ addSongValue NOTIFY addSongChanged)


    Q_MOC_INCLUDE("RowListModel.h")
    Q_MOC_INCLUDE("DanmakuCommentListModel.h")

public:
    // What the preview banner offers: connecting, subscribing, or only its note.
    enum class PreviewBanner { Connect, Subscribe, PreviewOnly };
    Q_ENUM(PreviewBanner)

    static constexpr const char *storefront = "jp";
    static constexpr qint64 reviewLimit = 40;
    static constexpr qint64 upNextLimit = 4;
    static constexpr double fallbackDurationSeconds = 30;

    // The services come with `environment`.
    explicit AppleMusicTrackDetailViewModel(QObject *parent = nullptr);
    ~AppleMusicTrackDetailViewModel() override;

    const QString &catalogId() const { return m_catalogId; }
    // Another id is loaded at once while the page is on display, and a load still running for the
    // old one writes nothing more; what was shown stays until it is replaced.
    void setCatalogId(const QString &catalogId);

    const std::optional<AppleMusicSong> &song() const { return m_song; }
    bool hasSong() const { return m_song.has_value(); }
    const std::optional<AmTrackCacheRow> &cacheRow() const { return m_cacheRow; }
    bool hasRating() const;
    int ratingStars() const;
    QString ratingText() const;
    QString reviewCountText() const;

    RowListModel *reviewsModel() const { return m_reviewRows.get(); }
    RowListModel *upNextModel() const { return m_upNextRows.get(); }
    DanmakuCommentListModel *danmakuModel() const { return m_danmaku.get(); }
    const QList<AmReview> &reviews() const { return m_reviews; }
    const QList<AmUpNextItem> &upNext() const { return m_upNext; }
    // The signed-in user's review of this song among the loaded ones.
    std::optional<AmReview> myReview() const;

    const QString &danmakuBody() const { return m_danmakuBody; }
    void setDanmakuBody(const QString &body);
    bool authorizing() const { return m_authorizing; }
    bool isAuthorized() const;
    bool canPostDanmaku() const;
    bool showsPreviewBanner() const { return m_showsPreviewBanner; }
    PreviewBanner previewBanner() const;

    // The review the editor updates; a text over 280 characters is refused, not cut.
    const std::optional<qint64> &editingReviewID() const { return m_editingReviewID; }
    bool isUpdatingReview() const { return m_editor.updating; }
    bool canDeleteReview() const { return m_editor.canDelete; }
    bool isSavingReview() const { return m_isSavingReview; }

    const std::optional<AppleMusicSong> &addSong() const { return m_addSong; }
    bool hasAddSong() const { return m_addSong.has_value(); }

    // Actions, each done to its end (the QML forms below start them and return).
    QCoro::Task<void> postDanmakuTask(QString body);
    QCoro::Task<void> submitReviewTask();
    QCoro::Task<void> deleteMyReviewTask();
    QCoro::Task<void> connectAppleMusicTask();
    QCoro::Task<void> connectAndPlayFullTask();

    // --- for QML ---
    // The stage's big button: ends a buzz, shows the controls, then pauses / resumes or starts.
    Q_INVOKABLE void pressStagePlay();
    // The header's "再生" / "一時停止".
    Q_INVOKABLE void pressHeaderPlay();
    Q_INVOKABLE void seekFromHeatmap(double seconds);
    Q_INVOKABLE void listenToBuzz();
    // Posts `body` as it is (an emoji, or the composer's text).
    Q_INVOKABLE void postDanmaku(const QString &body);
    Q_INVOKABLE void postDraft();
    // The posting gate's button: asks for Apple Music access.
    Q_INVOKABLE void connectAppleMusic();
    // The preview banner's button without a connection: asks for access, then plays in full.
    Q_INVOKABLE void connectAndPlayFull();
    Q_INVOKABLE void openSubscribePage();
    Q_INVOKABLE void submitReview();
    Q_INVOKABLE void deleteMyReview();
    // The list's "編集": the editor takes that review.
    Q_INVOKABLE void startEditing(double reviewId);
    // Fills an empty editor from the user's own review (when the editor comes on screen and when
    // the reviews change).
    Q_INVOKABLE void prefillFromMyReview();
    Q_INVOKABLE void requestAddToPlaylist();
    Q_INVOKABLE void clearAddSong();
    // The up-next row's "再生": that own track alone.
    Q_INVOKABLE void playUpNextTrack(int index);

signals:
    void catalogIdChanged();
    void songChanged();
    void ratingChanged();
    void danmakuBodyChanged();
    void authorizingChanged();
    void authorizationChanged();
    void showsPreviewBannerChanged();
    void editorChanged();
    void isSavingReviewChanged();
    void addSongChanged();
    // An action just put its message on the action line (also the same message again): the page
    // brings the line into view.
    void actionErrorShown();

protected:
    // The page's load: the authorization state, the song's cache row (through the cache function,
    // else the table), then its reviews, up-next entries and comments together.
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    bool isEmpty() const override { return !m_song; }
    void environmentReady() override;
    // Rows and editor follow who is signed in; another account finds the editor and the composer
    // empty, or filled from its own review.
    void accountChanged(bool anotherAccount) override;
    // With the services it reads: the environment's, or those given in their place.
    bool canLoad() const override { return ready(); }

private:
    struct Editor {
        bool updating = false;
        bool canDelete = false;
        bool operator==(const Editor &) const = default;
    };
    // A start of this song that the player has not reported yet, with the seek (and the buzz,
    // whose end is timed from there) that waits for it.
    struct PendingStart {
        QString catalogId;
        std::optional<double> seekSeconds;
        std::optional<std::pair<double, double>> buzz;
    };

    AppleMusicSong songValue() const { return m_song.value_or(AppleMusicSong()); }
    AppleMusicSong addSongValue() const { return m_addSong.value_or(AppleMusicSong()); }
    std::optional<QUuid> profileID() const;
    bool ready() const { return environment() != nullptr; }

    void setSong(const std::optional<AppleMusicSong> &song);
    void setCacheRow(const std::optional<AmTrackCacheRow> &row);
    void setReviews(const QList<AmReview> &reviews);
    // Shows the list that read `read` (beginReviewsRead()) answered, unless a newer read's shows.
    void showReviews(quint64 read, const QList<AmReview> &reviews);
    void setUpNext(const QList<AmUpNextItem> &items);
    void setDanmaku(const QList<DanmakuComment> &comments);
    // Shows the comments that the load's read `read` answered, with those posted from here whose
    // answer came after that read began (it may not hold them).
    void showDanmaku(quint64 read, const QList<DanmakuComment> &comments);
    void setAuthorizing(bool authorizing);
    // Asks for Apple Music access, `authorizing` meanwhile; false when the page went first.
    QCoro::Task<bool> requestAccess();
    void setEditingReviewID(std::optional<qint64> id);
    void setSavingReview(bool saving);
    // The profile an action writes as; without one the action's line asks for a sign-in.
    std::optional<QUuid> actingProfile();
    void showActionError(const QString &text);
    // A failed action's line: the user's message, or nothing for a cancellation.
    void reportActionFailure(std::exception_ptr failure);
    // Whether `review` is the one of `profile` that the editor may take up.
    bool isMine(const AmReview &review, const std::optional<QUuid> &profile) const;

    // Derived values, recomputed when what they come from changes.
    void syncReviewRows();
    void syncEditor();
    void syncPreviewBanner();
    // The stage's length before the player holds the song: the song's own, else 30 seconds.
    void syncKnownDuration();

    // Starts the song afresh through the player (its own task; nothing without an engine); the
    // seek, if any, follows once the player has started it.
    void startSong(std::optional<double> seekSeconds = std::nullopt,
                   std::optional<std::pair<double, double>> buzz = std::nullopt);
    // Seeks this song to `seconds` now when the player holds it, else once the player has
    // started it; `buzz` also times the excerpt's end from the seek.
    void seekHere(double seconds, std::optional<std::pair<double, double>> buzz);
    void onAppleMusicStarted(const QString &catalogId);
    void dropStalePendingStart();

    // The environment's player and Apple Music authorization, which the page follows.
    PlayerViewModel *m_player = nullptr;
    AppleMusicAuthService *m_appleMusicAuth = nullptr;
    QString m_catalogId;

    std::optional<AppleMusicSong> m_song;
    std::optional<AmTrackCacheRow> m_cacheRow;
    QList<AmReview> m_reviews;
    QList<AmUpNextItem> m_upNext;
    std::unique_ptr<RowListModel> m_reviewRows;
    std::unique_ptr<RowListModel> m_upNextRows;
    std::unique_ptr<DanmakuCommentListModel> m_danmaku;

    std::optional<qint64> m_editingReviewID;
    bool m_isSavingReview = false;
    bool m_isDeletingReview = false;
    // Reviews deleted from here: nobody's to edit or delete. Ids are never reused, so a list that
    // still holds one was read before its delete answered (the page's load, a save's reload, one
    // begun while nobody was signed in), and such a read may land after the delete's own reload;
    // the ids are kept for as long as the page is.
    QSet<qint64> m_deletedReviewIDs;
    // The comments posted from here, for the reads of the list begun before their answers.
    SentComments m_sentComments;
    Editor m_editor;
    QString m_danmakuBody;
    std::optional<AppleMusicSong> m_addSong;
    bool m_authorizing = false;
    bool m_showsPreviewBanner = true;

    std::optional<PendingStart> m_pendingStart;

    // The actions' guard; the load has the base's.
    Lifetime m_lifetime;
};

} // namespace kestro
