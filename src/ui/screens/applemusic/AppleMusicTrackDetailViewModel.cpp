#include "AppleMusicTrackDetailViewModel.h"

#include "DanmakuCommentListModel.h"
#include "KestroFormat.h"
#include "RowListModel.h"

#include "base/ErrorHelpers.h"
#include "base/Graphemes.h"
#include "base/Notifying.h"
#include "base/StartTogether.h"
#include "environment/AppEnvironment.h"
#include "services/accounts/AuthViewModel.h"
#include "services/applemusic/AppleMusicAuthService.h"
#include "services/applemusic/AppleMusicCacheService.h"
#include "services/catalog/CatalogService.h"
#include "services/danmaku/AmDanmakuService.h"
#include "services/playback/PlayerViewModel.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {

const QByteArrayList kReviewRoles{"reviewId", "authorName", "starsText", "body", "authorColor", "isMine"};
const QByteArrayList kUpNextRoles{"itemKey", "isAppleMusic", "song", "ratingAvg", "isAvailable",
                                  "trackId", "title", "creatorName", "art"};

} // namespace

AppleMusicTrackDetailViewModel::AppleMusicTrackDetailViewModel(QObject *parent)
    : PlayerPageViewModel(ReviewDraft::OverLimit::Refuse, parent)
    , m_reviewRows(std::make_unique<RowListModel>(kReviewRoles))
    , m_upNextRows(std::make_unique<RowListModel>(kUpNextRoles))
    , m_danmaku(std::make_unique<DanmakuCommentListModel>())
{
    stage()->setBuzzEndsWithPause(true);
    stage()->setKnownDuration(fallbackDurationSeconds);
    stage()->setComments(m_danmaku.get());
    connect(stage(), &StagePlayback::isCurrentChanged, this, &AppleMusicTrackDetailViewModel::syncPreviewBanner);
    connect(reviewDraft(), &ReviewDraft::ratingChanged, this, &AppleMusicTrackDetailViewModel::syncEditor);
    connect(reviewDraft(), &ReviewDraft::bodyChanged, this, &AppleMusicTrackDetailViewModel::syncEditor);
    syncEditor();
    // Whose review is whose, and what a write answered while nobody could see it, come with a
    // fresh read for whoever is signed in now.
    setReloadsOnProfileChange(true);
}

AppleMusicTrackDetailViewModel::~AppleMusicTrackDetailViewModel() = default;

// --- inputs ---

void AppleMusicTrackDetailViewModel::environmentReady()
{
    AppEnvironment &environment = *this->environment();
    m_player = &environment.playerViewModel();
    stage()->setPlayer(m_player, [this](const PlayerViewModel &player) {
        const std::optional<AmNowPlaying> &playing = player.amNowPlaying();
        return playing && playing->catalogId == m_catalogId;
    });
    connect(m_player, &PlayerViewModel::amNowPlayingChanged, this, [this] {
        dropStalePendingStart();
        syncPreviewBanner();
    });
    connect(m_player, &PlayerViewModel::appleMusicStarted, this, &AppleMusicTrackDetailViewModel::onAppleMusicStarted);

    m_appleMusicAuth = &environment.appleMusicAuthService();
    connect(m_appleMusicAuth, &AppleMusicAuthService::snapshotChanged, this, [this] {
        emit authorizationChanged();
        syncPreviewBanner();
    });
    emit authorizationChanged();
    syncReviewRows();
    syncEditor();
    syncPreviewBanner();
}

void AppleMusicTrackDetailViewModel::setCatalogId(const QString &catalogId)
{
    if (catalogId == m_catalogId)
        return;
    m_catalogId = catalogId;
    emit catalogIdChanged();
    stage()->sync();
    syncPreviewBanner();
    startOver();
}

void AppleMusicTrackDetailViewModel::accountChanged(bool anotherAccount)
{
    if (anotherAccount) {
        // The form and the action line are emptied already; the review being edited, the comment
        // being typed and a save or delete still on its way were the previous account's too. Their
        // answers no longer reach this editor, so it is free for the new account at once.
        setEditingReviewID(std::nullopt);
        setDanmakuBody(QString());
        setSavingReview(false);
        m_isDeletingReview = false;
    }
    // Signed out, or the same account back: a save or delete on its way is still this editor's,
    // and its answer ends it, so nothing is sent twice meanwhile.
    syncReviewRows();
    // The new account's own review, when the song has one, fills the emptied editor.
    prefillFromMyReview();
    syncEditor();
}

std::optional<QUuid> AppleMusicTrackDetailViewModel::profileID() const
{
    return environment() ? environment()->authViewModel().profileID() : std::nullopt;
}

// --- state ---

void AppleMusicTrackDetailViewModel::setSong(const std::optional<AppleMusicSong> &song)
{
    if (!assignNotifying(m_song, song, this, &AppleMusicTrackDetailViewModel::songChanged))
        return;
    contentChanged();
    syncKnownDuration();
}

void AppleMusicTrackDetailViewModel::setCacheRow(const std::optional<AmTrackCacheRow> &row)
{
    if (row != m_cacheRow) {
        m_cacheRow = row;
        emit ratingChanged();
    }
}

bool AppleMusicTrackDetailViewModel::hasRating() const
{
    return m_cacheRow && m_cacheRow->ratingAvg;
}

int AppleMusicTrackDetailViewModel::ratingStars() const
{
    return hasRating() ? design::format::starCount(*m_cacheRow->ratingAvg) : 0;
}

QString AppleMusicTrackDetailViewModel::ratingText() const
{
    return hasRating() ? design::format::ratingText(*m_cacheRow->ratingAvg) : QString();
}

QString AppleMusicTrackDetailViewModel::reviewCountText() const
{
    const qint64 count = m_cacheRow && m_cacheRow->reviewCount ? *m_cacheRow->reviewCount : qint64(m_reviews.size());
    return QStringLiteral("(%1 レビュー)").arg(count);
}

void AppleMusicTrackDetailViewModel::setReviews(const QList<AmReview> &reviews)
{
    if (reviews == m_reviews)
        return;
    m_reviews = reviews;
    syncReviewRows();
    emit ratingChanged();
    // The editor follows the list: an own review now loaded fills an empty editor.
    prefillFromMyReview();
    syncEditor();
}

void AppleMusicTrackDetailViewModel::showReviews(quint64 read, const QList<AmReview> &reviews)
{
    if (showsReviewsRead(read))
        setReviews(reviews);
}

void AppleMusicTrackDetailViewModel::syncReviewRows()
{
    const std::optional<QUuid> profile = profileID();
    QList<RowListModel::Row> rows;
    rows.reserve(m_reviews.size());
    for (const AmReview &review : std::as_const(m_reviews)) {
        rows.append({{"reviewId", double(review.id)},
                     {"authorName", review.authorName},
                     {"starsText", QString(QStringLiteral("★")).repeated(std::max(review.rating, 0))},
                     {"body", review.body},
                     {"authorColor", review.authorColor},
                     {"isMine", isMine(review, profile)}});
    }
    m_reviewRows->setRows(rows);
}

void AppleMusicTrackDetailViewModel::setUpNext(const QList<AmUpNextItem> &items)
{
    if (items == m_upNext)
        return;
    m_upNext = items;
    QList<RowListModel::Row> rows;
    rows.reserve(items.size());
    for (const AmUpNextItem &item : items) {
        const AmChartEntry &entry = item.entry();
        const Track &track = item.track();
        rows.append({{"itemKey", item.id()},
                     {"isAppleMusic", item.isAppleMusic()},
                     {"song", QVariant::fromValue(entry.song())},
                     {"ratingAvg", entry.ratingAvg.value_or(0.0)},
                     {"isAvailable", entry.isAvailable},
                     {"trackId", double(track.id)},
                     {"title", track.title},
                     {"creatorName", track.creatorName},
                     {"art", track.art}});
    }
    m_upNextRows->setRows(rows);
}

void AppleMusicTrackDetailViewModel::setDanmaku(const QList<DanmakuComment> &comments)
{
    m_danmaku->setComments(comments);
}

void AppleMusicTrackDetailViewModel::showDanmaku(quint64 read, const QList<DanmakuComment> &comments)
{
    setDanmaku(comments + m_sentComments.missingFrom(read, comments));
}

bool AppleMusicTrackDetailViewModel::isMine(const AmReview &review, const std::optional<QUuid> &profile) const
{
    return profile && review.authorID == profile && !m_deletedReviewIDs.contains(review.id);
}

std::optional<AmReview> AppleMusicTrackDetailViewModel::myReview() const
{
    const std::optional<QUuid> profile = profileID();
    const auto found = std::find_if(m_reviews.cbegin(), m_reviews.cend(),
                                    [this, &profile](const AmReview &review) { return isMine(review, profile); });
    return found == m_reviews.cend() ? std::nullopt : std::optional<AmReview>(*found);
}

void AppleMusicTrackDetailViewModel::setDanmakuBody(const QString &body)
{
    assignNotifying(m_danmakuBody, body, this, &AppleMusicTrackDetailViewModel::danmakuBodyChanged);
}

void AppleMusicTrackDetailViewModel::setAuthorizing(bool authorizing)
{
    assignNotifying(m_authorizing, authorizing, this, &AppleMusicTrackDetailViewModel::authorizingChanged);
}

bool AppleMusicTrackDetailViewModel::isAuthorized() const
{
    return m_appleMusicAuth && m_appleMusicAuth->snapshot().authorized;
}

bool AppleMusicTrackDetailViewModel::canPostDanmaku() const
{
    return m_appleMusicAuth && m_appleMusicAuth->snapshot().capability == AppleMusicCapability::Full;
}

AppleMusicTrackDetailViewModel::PreviewBanner AppleMusicTrackDetailViewModel::previewBanner() const
{
    if (!isAuthorized())
        return PreviewBanner::Connect;
    // An authorized snapshot carries preview or full; full shows no banner at all.
    return m_appleMusicAuth->snapshot().capability == AppleMusicCapability::Preview ? PreviewBanner::Subscribe
                                                                                           : PreviewBanner::PreviewOnly;
}

void AppleMusicTrackDetailViewModel::syncPreviewBanner()
{
    bool shows = true;
    if (isAuthorized() && canPostDanmaku()) {
        shows = false;
    } else if (const std::optional<AmNowPlaying> playing = m_player ? m_player->amNowPlaying()
                                                                              : std::nullopt;
               playing && playing->catalogId == m_catalogId) {
        shows = playing->mode != AmEngineMode::Full;
    }
    assignNotifying(m_showsPreviewBanner, shows, this, &AppleMusicTrackDetailViewModel::showsPreviewBannerChanged);
}

// --- the review editor ---

void AppleMusicTrackDetailViewModel::setEditingReviewID(std::optional<qint64> id)
{
    if (id == m_editingReviewID)
        return;
    m_editingReviewID = id;
    syncEditor();
}

void AppleMusicTrackDetailViewModel::setSavingReview(bool saving)
{
    if (assignNotifying(m_isSavingReview, saving, this, &AppleMusicTrackDetailViewModel::isSavingReviewChanged))
        reviewDraft()->setBusy(saving);
}

void AppleMusicTrackDetailViewModel::syncEditor()
{
    const bool mine = myReview().has_value();
    Editor editor;
    editor.updating = m_editingReviewID.has_value() || mine;
    editor.canDelete = mine;
    assignNotifying(m_editor, editor, this, &AppleMusicTrackDetailViewModel::editorChanged);
}

void AppleMusicTrackDetailViewModel::prefillFromMyReview()
{
    // Text the user typed is never overwritten, nor a review being edited.
    if (m_editingReviewID)
        return;
    const std::optional<AmReview> mine = myReview();
    if (!mine || !reviewDraft()->body().isEmpty())
        return;
    reviewDraft()->setRating(mine->rating);
    reviewDraft()->setBody(mine->body);
    setEditingReviewID(mine->id);
}

void AppleMusicTrackDetailViewModel::startEditing(double reviewId)
{
    const auto found = std::find_if(m_reviews.cbegin(), m_reviews.cend(),
                                    [reviewId](const AmReview &review) { return double(review.id) == reviewId; });
    if (found == m_reviews.cend())
        return;
    setEditingReviewID(found->id);
    reviewDraft()->setRating(found->rating);
    reviewDraft()->setBody(found->body);
}

std::optional<QUuid> AppleMusicTrackDetailViewModel::actingProfile()
{
    if (!ready())
        return std::nullopt;
    const std::optional<QUuid> profile = profileID();
    if (!profile)
        showActionError(signInRequiredText());
    return profile;
}

void AppleMusicTrackDetailViewModel::showActionError(const QString &text)
{
    setActionError(text);
    // Also when the same text stands already: the line is the answer to this very tap.
    emit actionErrorShown();
}

void AppleMusicTrackDetailViewModel::reportActionFailure(std::exception_ptr failure)
{
    if (isCancellationError(failure))
        setActionError(std::nullopt);
    else
        showActionError(userFacingMessage(failure));
}

QCoro::Task<void> AppleMusicTrackDetailViewModel::submitReviewTask()
{
    const std::optional<QUuid> profile = actingProfile();
    if (!profile)
        co_return;
    const QString catalogId = m_catalogId;
    const QPointer<AppleMusicTrackDetailViewModel> self(this);
    // The answer is the writer's: it ends the editor's busy state while the editor is still its
    // own (also signed out, or back again), and shows in the list and the line only while that
    // account is signed in; otherwise the next read shows the review.
    const AccountClaims::Claim claim = accountClaim();
    setSavingReview(true);
    try {
        // The save runs to its end even if the page goes; only the reload after it is the page's.
        const ReviewDraft &draft = *reviewDraft();
        co_await m_lifetime(
            environment()->amReviewsService().saveReview(catalogId, *profile, draft.rating(), draft.body()));
        // A page that shows another song by now reads that one's list itself.
        if (claim.isSignedIn() && catalogId == m_catalogId) {
            const quint64 read = beginReviewsRead();
            const QList<AmReview> fresh = co_await m_lifetime(
                environment()->amReviewsService().fetchReviews(catalogId, reviewLimit, m_lifetime.token()));
            if (claim.isSignedIn() && catalogId == m_catalogId) {
                showReviews(read, fresh);
                const std::optional<AmReview> mine = myReview();
                setEditingReviewID(mine ? std::optional<qint64>(mine->id) : std::nullopt);
                setActionError(std::nullopt);
            }
        }
    } catch (...) {
        // The page went while the save ran: nothing here is touched.
        if (!self)
            co_return;
        if (claim.isSignedIn())
            reportActionFailure(std::current_exception());
    }
    if (claim.ownsDrafts())
        setSavingReview(false);
}

QCoro::Task<void> AppleMusicTrackDetailViewModel::deleteMyReviewTask()
{
    if (!ready() || m_isDeletingReview)
        co_return;
    const std::optional<QUuid> profile = profileID();
    const std::optional<AmReview> mine = myReview();
    if (!profile || !mine)
        co_return;
    const QString catalogId = m_catalogId;
    const QPointer<AppleMusicTrackDetailViewModel> self(this);
    // The answer is the deleter's: it empties the editor while the editor is still its own (also
    // signed out, or back again), so the gone review is neither offered nor sent again, and never
    // touches another account's; the list and the line follow only while that account is signed in.
    const AccountClaims::Claim claim = accountClaim();
    // A second tap while the first delete runs would only fail on the vanished row.
    m_isDeletingReview = true;
    try {
        co_await m_lifetime(environment()->amReviewsService().deleteReview(mine->id, catalogId, *profile));
        // Whatever list still holds the gone review is nobody's to edit it from.
        m_deletedReviewIDs.insert(mine->id);
        syncReviewRows();
        syncEditor();
        if (claim.isSignedIn() && catalogId == m_catalogId) {
            const quint64 read = beginReviewsRead();
            const QList<AmReview> fresh = co_await m_lifetime(
                environment()->amReviewsService().fetchReviews(catalogId, reviewLimit, m_lifetime.token()));
            if (claim.isSignedIn() && catalogId == m_catalogId)
                showReviews(read, fresh);
        }
        // The editor empties while it still holds the gone review (or none); a review that a save
        // sent since has put there is the user's next one and stays.
        if (claim.ownsDrafts() && (!m_editingReviewID || *m_editingReviewID == mine->id)) {
            reviewDraft()->setBody(QString());
            reviewDraft()->setRating(0);
            setEditingReviewID(std::nullopt);
        }
    } catch (...) {
        if (!self)
            co_return;
        if (claim.isSignedIn())
            reportActionFailure(std::current_exception());
    }
    if (claim.ownsDrafts())
        m_isDeletingReview = false;
}

void AppleMusicTrackDetailViewModel::submitReview()
{
    detach(submitReviewTask());
}

void AppleMusicTrackDetailViewModel::deleteMyReview()
{
    detach(deleteMyReviewTask());
}

// --- danmaku ---

QCoro::Task<void> AppleMusicTrackDetailViewModel::postDanmakuTask(QString body)
{
    const std::optional<QUuid> profile = actingProfile();
    if (!profile)
        co_return;
    const double atSeconds = stage()->isCurrent() ? m_player->currentTime() : 0.0;
    const QString catalogId = m_catalogId;
    const QPointer<AppleMusicTrackDetailViewModel> self(this);
    // A sent comment leaves the poster's composer (also signed out, or back again), never another
    // account's; the list and the line show the answer only while the poster is signed in.
    const AccountClaims::Claim claim = accountClaim();
    try {
        const DanmakuComment comment =
            co_await m_lifetime(environment()->amDanmakuService().post(catalogId, body, atSeconds, *profile));
        QList<DanmakuComment> comments = m_danmaku->comments();
        // A read since the post (the one after a sign-in) may have brought it already.
        const bool listed = std::any_of(comments.cbegin(), comments.cend(),
                                        [&comment](const DanmakuComment &shown) { return shown.id == comment.id; });
        // A page that shows another song by now lists that one's comments.
        if (claim.isSignedIn() && !listed && catalogId == m_catalogId) {
            comments.append(comment);
            setDanmaku(comments);
            // The load's read still on its way began before this answer.
            m_sentComments.answered(comment);
        }
        // Text typed since (or an emoji posted beside it) is the user's next comment: kept.
        if (claim.ownsDrafts() && m_danmakuBody == body)
            setDanmakuBody(QString());
    } catch (...) {
        if (!self)
            co_return;
        if (claim.isSignedIn())
            reportActionFailure(std::current_exception());
    }
}

void AppleMusicTrackDetailViewModel::postDanmaku(const QString &body)
{
    detach(postDanmakuTask(body));
}

void AppleMusicTrackDetailViewModel::postDraft()
{
    postDanmaku(m_danmakuBody);
}

// --- Apple Music access ---

QCoro::Task<bool> AppleMusicTrackDetailViewModel::requestAccess()
{
    if (!ready())
        co_return false;
    setAuthorizing(true);
    try {
        co_await m_lifetime(m_appleMusicAuth->requestAuthorization());
    } catch (...) {
        // Only the page's going ends the request here; its own failures stay in the service.
        co_return false;
    }
    setAuthorizing(false);
    co_return true;
}

QCoro::Task<void> AppleMusicTrackDetailViewModel::connectAppleMusicTask()
{
    co_await requestAccess();
}

QCoro::Task<void> AppleMusicTrackDetailViewModel::connectAndPlayFullTask()
{
    const bool asked = co_await requestAccess();
    if (asked && canPostDanmaku() && m_song)
        m_player->playAppleMusic(*m_song, {}, true);
}

void AppleMusicTrackDetailViewModel::connectAppleMusic()
{
    detach(connectAppleMusicTask());
}

void AppleMusicTrackDetailViewModel::connectAndPlayFull()
{
    detach(connectAndPlayFullTask());
}

void AppleMusicTrackDetailViewModel::openSubscribePage()
{
    if (m_appleMusicAuth)
        m_appleMusicAuth->openSubscribePage();
}

// --- add to a playlist, up next ---

void AppleMusicTrackDetailViewModel::requestAddToPlaylist()
{
    if (m_song)
        assignNotifying(m_addSong, m_song, this, &AppleMusicTrackDetailViewModel::addSongChanged);
}

void AppleMusicTrackDetailViewModel::clearAddSong()
{
    assignNotifying(m_addSong, std::optional<AppleMusicSong>(), this, &AppleMusicTrackDetailViewModel::addSongChanged);
}

void AppleMusicTrackDetailViewModel::playUpNextTrack(int index)
{
    if (!ready() || index < 0 || index >= m_upNext.size() || !m_upNext.at(index).isKestro())
        return;
    const Track track = m_upNext.at(index).track();
    m_player->play(track, {track}, false);
}

// --- the player as it concerns this song ---

void AppleMusicTrackDetailViewModel::syncKnownDuration()
{
    stage()->setKnownDuration(m_song && m_song->durationMs ? double(std::max<qint64>(*m_song->durationMs / 1000, 0))
                                                            : fallbackDurationSeconds);
}

void AppleMusicTrackDetailViewModel::startSong(std::optional<double> seekSeconds,
                                               std::optional<std::pair<double, double>> buzz)
{
    if (!ready() || !m_song || !m_player->appleMusicEngine())
        return;
    // Kept before the start: the player may report it started before playAppleMusic returns.
    m_pendingStart = PendingStart{m_catalogId, seekSeconds, buzz};
    m_player->playAppleMusic(*m_song, {}, true);
}

void AppleMusicTrackDetailViewModel::seekHere(double seconds, std::optional<std::pair<double, double>> buzz)
{
    if (!ready())
        return;
    // While the player is still starting this song it may hold it already, but a seek now would
    // move the item before it; the seek waits, the newest one in place of an older one.
    if (m_pendingStart && m_pendingStart->catalogId == m_catalogId) {
        m_pendingStart->seekSeconds = seconds;
        m_pendingStart->buzz = buzz;
        return;
    }
    if (stage()->isCurrent()) {
        m_player->seek(seconds);
        if (buzz)
            stage()->setBuzzEnd(buzz->first, buzz->second);
        return;
    }
    // Without an engine nothing starts, and a seek would move whatever else plays.
    startSong(seconds, buzz);
}

void AppleMusicTrackDetailViewModel::onAppleMusicStarted(const QString &catalogId)
{
    if (!m_pendingStart || catalogId != m_pendingStart->catalogId)
        return;
    const PendingStart started = *std::exchange(m_pendingStart, std::nullopt);
    if (!stage()->isCurrent() || !started.seekSeconds)
        return;
    m_player->seek(*started.seekSeconds);
    if (started.buzz)
        stage()->setBuzzEnd(started.buzz->first, started.buzz->second);
}

void AppleMusicTrackDetailViewModel::dropStalePendingStart()
{
    // Another item took the player, or the start failed: what waited for it is void.
    const std::optional<AmNowPlaying> &playing = m_player->amNowPlaying();
    if (m_pendingStart && (!playing || playing->catalogId != m_pendingStart->catalogId))
        m_pendingStart.reset();
}

void AppleMusicTrackDetailViewModel::pressStagePlay()
{
    if (!ready() || !m_song)
        return;
    stage()->clearBuzz();
    stage()->revealChrome();
    if (stage()->isCurrent())
        m_player->togglePlayPause();
    else
        startSong();
}

void AppleMusicTrackDetailViewModel::pressHeaderPlay()
{
    if (!ready() || !m_song)
        return;
    if (stage()->isCurrent())
        m_player->togglePlayPause();
    else
        startSong();
}

void AppleMusicTrackDetailViewModel::seekFromHeatmap(double seconds)
{
    stage()->clearBuzz();
    seekHere(seconds, std::nullopt);
}

void AppleMusicTrackDetailViewModel::listenToBuzz()
{
    if (!ready() || !stage()->buzzWindow())
        return;
    const std::pair<double, double> window = *stage()->buzzWindow();
    stage()->clearBuzz();
    if (stage()->isCurrent() && !m_player->isPlaying())
        m_player->togglePlayPause();
    seekHere(window.first, window);
}

// --- the load ---

QCoro::Task<void> AppleMusicTrackDetailViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    const QString catalogId = m_catalogId;
    AppEnvironment &environment = *this->environment();
    AppleMusicAuthService *appleMusicAuth = m_appleMusicAuth;
    AppleMusicCacheService *cache = &environment.appleMusicCacheService();
    AmReviewsService *reviews = &environment.amReviewsService();
    AmDanmakuService *danmaku = &environment.amDanmakuService();
    // A failure shown before goes as the load starts; what was shown stays until it is replaced.
    setErrorMessage(std::nullopt);

    co_await current(ticket, appleMusicAuth->refreshStatus());
    token.throwIfCancelled();
    std::optional<AmTrackCacheRow> row =
        co_await current(ticket, cache->fetchTrack(catalogId, QString::fromLatin1(storefront), false));
    if (!row) {
        token.throwIfCancelled();
        row = co_await current(ticket, cache->cachedRow(catalogId));
    }
    setCacheRow(row);
    if (row)
        setSong(row->song());

    // The steps reach the helper's coroutine by value, where this compiler may destroy a copy
    // twice: they capture references (into this frame, which outlives them) and plain values only.
    const Lifetime &lifetime = this->lifetime();
    // Numbered here: the lists' requests are the first to start below.
    const quint64 reviewsRead = beginReviewsRead();
    const quint64 danmakuRead = m_sentComments.beginRead();
    co_await startTogetherApplying(
        token,
        step([&lifetime, reviews, &catalogId](CancellationToken t) {
            return lifetime(reviews->fetchReviews(catalogId, reviewLimit, t));
        },
             [this, ticket, reviewsRead](QList<AmReview> reviews) {
                 if (isCurrent(ticket))
                     showReviews(reviewsRead, reviews);
             }),
        step([&lifetime, reviews, &catalogId](CancellationToken t) {
            return lifetime(reviews->upNext(catalogId, upNextLimit, t));
        },
             [this, ticket](QList<AmUpNextItem> items) {
                 if (isCurrent(ticket))
                     setUpNext(items);
             }),
        step(
            [&lifetime, danmaku, &catalogId](CancellationToken t) { return lifetime(danmaku->comments(catalogId, t)); },
            [this, ticket, danmakuRead](QList<DanmakuComment> comments) {
                if (isCurrent(ticket))
                    showDanmaku(danmakuRead, comments);
            }));
    if (!isCurrent(ticket))
        throw CancelledError();
    if (!m_song)
        throw CatalogError::notFound();
}

} // namespace kestro
