/*
 * Plays Apple Music songs through one of two engines. Authorized users on a platform that plays
 * catalog content go through the music layer's ApplicationMusicPlayer; otherwise, or when that
 * player fails, play falls back to a preview in a MediaPlayer made by the injected factory. play
 * bumps a generation counter and, after its suspensions, checks superseded, so a newer play or
 * stop turns an older call into CancelledError. Music-layer progress is tracked by a cancellable
 * poll every 250 ms, and the preview through its player's progress, ended and failed signals.
 * pause, resume, seek and setVolume act on whichever engine m_mode names; every setter emits its
 * signal only on a real change.
 */
#include "services/applemusic/AppleMusicPlaybackService.h"

#include "base/ErrorHelpers.h"
#include "base/Log.h"
#include "services/applemusic/AppleMusicAuthService.h"
#include "services/applemusic/AppleMusicCacheService.h"
#include "services/applemusic/AppleMusicDeveloperTokenService.h"
#include "services/applemusic/AppleMusicError.h"

#include <QPointer>

#include <chrono>
#include <cmath>

namespace kestro {

namespace {

// The fallback preview length, and the upper limit a duration hint must stay within to be shown as
// the preview's length.
constexpr double kPreviewSeconds = 30.0;
constexpr auto kPollInterval = std::chrono::milliseconds(250);
// Without a signed application there is no team identifier to name.
const QString kTeamIdentifier = QStringLiteral("unsigned");

std::optional<QUrl> previewUrlOf(const std::optional<QString> &text)
{
    // Empty, unparsable or scheme-less text (for example "preview.m4a") gives no URL, which play
    // treats as no preview.
    if (!text || text->isEmpty())
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

// KestroError's description is preferred over what(); a non-std exception gives an empty string.
QString descriptionOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const KestroError &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QString();
    }
}

bool isDecodeError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DecodeError &) {
        return true;
    } catch (...) {
        return false;
    }
}

QCoro::Task<void> resumeMusicKit(musickit::ApplicationMusicPlayer *player)
{
    try {
        co_await player->play();
    } catch (...) {
        // The poll shows whether it plays; a refused resume leaves it paused.
        log::dropped(log::appleMusic(), "resuming the music layer's player");
    }
}

} // namespace

AppleMusicPlaybackService::AppleMusicPlaybackService(AppleMusicAuthService &auth, AppleMusicCacheService &cache,
                                                     AppleMusicDeveloperTokenService &tokenService,
                                                     musickit::MusicKit &musicKit, MediaPlayerFactory previewPlayers,
                                                     QObject *parent)
    : QObject(parent)
    , m_auth(&auth)
    , m_cache(&cache)
    , m_tokenService(&tokenService)
    , m_musicKit(&musicKit)
    , m_previewPlayers(std::move(previewPlayers))
    , m_lookup(musicKit, tokenService)
{
}

// The poll is cancelled first, so no pending sleep resumes into a destroyed service; the preview
// player is then handed to deleteLater.
AppleMusicPlaybackService::~AppleMusicPlaybackService()
{
    endMusicKitPoll();
    teardownPreview();
}

QCoro::Task<musickit::Song> AppleMusicPlaybackService::resolveCatalogSong(QString id)
{
    return m_lookup.resolveCatalogSong(std::move(id));
}

QCoro::Task<AmPlayOutcome> AppleMusicPlaybackService::play(AppleMusicSong song, bool restart)
{
    // Because the generation is taken first, any play() or stop() started while this call waits
    // makes superseded(generation) true at the next check.
    const quint64 generation = ++m_generation;
    // Warms the cache in the background; the outcome is not used here.
    m_cache->prefetchTrack(song.id);
    auto refreshing = m_auth->refreshStatus();
    co_await m_lifetime(std::move(refreshing));
    if (superseded(generation))
        throw CancelledError();

    // Playing the current song again without restart acts as a toggle: everything stops, and the
    // outcome carries no song id and a final flag of true.
    if (!restart && m_playingId == song.id && m_isPlaying) {
        stopNow();
        co_return AmPlayOutcome{AmEngineMode::Preview, m_auth->snapshot().capability, std::nullopt, true};
    }

    const AppleMusicAuthSnapshot snapshot = m_auth->snapshot();
    // A platform that can never play catalog content sends a connected user's song straight to
    // the preview: no song lookup, no player call bound to fail, no diagnostic for a known limit.
    if (snapshot.authorized && m_musicKit->playsCatalogContent()) {
        // The preview is torn down before the music layer starts, so the two engines never sound
        // together.
        teardownPreview();
        std::exception_ptr failure;
        try {
            auto starting = startMusicKit(song.id, generation);
            co_await m_lifetime(std::move(starting));
        } catch (...) {
            failure = std::current_exception();
        }
        // A cancellation is rethrown before the superseded check, so it is never recorded as an
        // engine error.
        if (failure && isCancellationError(failure))
            std::rethrow_exception(failure);
        if (superseded(generation))
            throw CancelledError();
        if (!failure) {
            // Full capability reports Full mode; any other capability that reaches this branch
            // reports PreviewViaMusickit.
            const AmEngineMode mode = snapshot.capability == AppleMusicCapability::Full ? AmEngineMode::Full
                                                                                        : AmEngineMode::PreviewViaMusickit;
            setLastEngineError(std::nullopt);
            setPlayingId(song.id);
            setMode(mode);
            setIsPlaying(true);
            startMusicKitPoll();
            co_return AmPlayOutcome{mode, snapshot.capability, song.id, false};
        }
        // On failure the music layer is silenced and the reason is kept in lastEngineError;
        // control then falls through to the preview path.
        endMusicKitPoll();
        m_musicKit->player().stop();
        setLastEngineError(engineFailureText(failure, song.id, snapshot.capability));
    }

    // The song's own preview URL is tried first. Only without one is the cache asked, forced, with
    // storefront "jp".
    std::optional<QUrl> url = previewUrlOf(song.previewUrl);
    if (!url) {
        std::optional<AmTrackCacheRow> row;
        try {
            auto fetching = m_cache->fetchTrack(song.id, QStringLiteral("jp"), true);
            row = co_await m_lifetime(std::move(fetching));
        } catch (const CancelledError &) {
            throw;
        } catch (...) {
            // No row: the song simply has no preview we can find.
            log::dropped(log::appleMusic(), "reading the track cache for a preview");
        }
        if (superseded(generation))
            throw CancelledError();
        if (row)
            url = previewUrlOf(row->previewUrl);
    }
    if (!url)
        throw AppleMusicError::noPreview();

    endMusicKitPoll();
    m_musicKit->player().stop();
    // The hint is the song's length in whole seconds: durationMs 215300 gives 215. startPreview
    // uses only hints above 0 and up to 30, so a full-length hint like this one shows 30 until the
    // player reports a length.
    double hint = kPreviewSeconds;
    if (song.durationMs)
        hint = double(std::max<qint64>(*song.durationMs / 1000, 0));
    startPreview(*url, hint);
    setPlayingId(song.id);
    setMode(AmEngineMode::Preview);
    setIsPlaying(true);
    co_return AmPlayOutcome{AmEngineMode::Preview, snapshot.capability, song.id, false};
}

QCoro::Task<void> AppleMusicPlaybackService::startMusicKit(QString catalogId, quint64 generation)
{
    // An id like " am: 123 " is trimmed and loses its "am:" prefix. What remains must consist only
    // of characters that QChar::isNumber accepts.
    QString id = catalogId.trimmed();
    if (id.startsWith(QLatin1String("am:")))
        id = id.mid(3).trimmed();
    if (id.isEmpty())
        throw AppleMusicError::playback(QStringLiteral("Empty Apple Music catalog id"));
    for (const QChar c : id) {
        if (!c.isNumber())
            throw AppleMusicError::playback(QStringLiteral("Invalid Apple Music catalog id '") + id
                                            + QStringLiteral("' (expected numeric catalog id)"));
    }

    std::exception_ptr failure;
    musickit::Song song;
    try {
        auto resolving = resolveCatalogSong(id);
        song = co_await m_lifetime(std::move(resolving));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isCancellationError(failure))
            std::rethrow_exception(failure);
        throw AppleMusicError::playback(QStringLiteral("fetch Song failed: ") + describeError(failure));
    }
    if (superseded(generation))
        throw CancelledError();

    musickit::ApplicationMusicPlayer &player = m_musicKit->player();
    player.setQueue({song});
    // Records that this call loaded the queue. A later startMusicKit overwrites it, and the
    // superseded branch below uses that to decide whether to stop the player.
    m_musicKitOwner = generation;
    try {
        auto preparing = player.prepareToPlay();
        co_await m_lifetime(std::move(preparing));
    } catch (const CancelledError &) {
        throw;
    } catch (...) {
        // Playing may still work without preparation.
        log::dropped(log::appleMusic(), "preparing the music layer's player");
    }
    if (superseded(generation))
        throw CancelledError();

    try {
        auto starting = player.play();
        co_await m_lifetime(std::move(starting));
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancellation may mean the engine is gone: leave without touching it.
    if (failure && isCancellationError(failure))
        std::rethrow_exception(failure);
    if (superseded(generation)) {
        // A newer play() owns the engine now; silence what this call started unless that one
        // has already loaded the player with its own song.
        if (m_musicKitOwner == generation)
            player.stop();
        throw CancelledError();
    }
    if (failure) {
        throw AppleMusicError::playback(QStringLiteral("ApplicationMusicPlayer.play failed: ") + describeError(failure));
    }
    // An unknown song length becomes 0, which makes the poll substitute the playback time or 30
    // seconds.
    setDuration(song.durationSeconds.value_or(0.0));
    setCurrentTime(0);
    // Arms end detection in the poll.
    m_lastKnownMusicKitPlaying = true;
}

void AppleMusicPlaybackService::startPreview(const QUrl &url, double durationHint)
{
    // Any previous player is dropped first, so only one preview player exists and the old one's
    // signals are cut.
    teardownPreview();
    m_previewUrl = url;
    // The URL and hint are kept so restartFailedPreview can rebuild the same preview after a
    // failure.
    m_previewHint = durationHint;
    m_previewPlayer = m_previewPlayers();
    MediaPlayer *player = m_previewPlayer.get();
    if (m_previewVolume)
        player->setVolume(*m_previewVolume);
    // A hint outside (0, 30], such as 215 or 0, shows 30 until the player reports its own length
    // through progress.
    if (durationHint > 0 && durationHint <= kPreviewSeconds)
        setDuration(durationHint);
    else
        setDuration(kPreviewSeconds);
    setCurrentTime(0);
    connect(player, &MediaPlayer::progress, this, [this, player](double position, double length) {
        // Each handler compares its captured player with the current one, so late signals from a
        // replaced player change nothing.
        if (player != m_previewPlayer.get())
            return;
        // NaN or infinite positions read as 0; a length is taken only when it is finite and
        // positive.
        setCurrentTime(std::isfinite(position) ? position : 0.0);
        if (std::isfinite(length) && length > 0)
            setDuration(length);
    });
    connect(player, &MediaPlayer::ended, this, [this, player] {
        if (player != m_previewPlayer.get())
            return;
        setIsPlaying(false);
        if (m_onEnded)
            m_onEnded();
    });
    // A turn later: the player that failed is still inside its signal.
    const QPointer<MediaPlayer> source(player);
    connect(
        player, &MediaPlayer::failed, this, [this, source] { onPreviewFailed(source.data()); }, Qt::QueuedConnection);
    player->setSource(url);
    player->play();
}

void AppleMusicPlaybackService::restartFailedPreview()
{
    // Where it stood when it failed, or where the user sought to since: a resume is no restart.
    const double at = m_currentTime;
    // Needs m_previewUrl; resume calls this only when the URL is set.
    startPreview(*m_previewUrl, m_previewHint);
    // A failure at position 0 restarts from the beginning without a seek.
    if (at > 0) {
        m_previewPlayer->seek(at);
        setCurrentTime(at);
    }
}

void AppleMusicPlaybackService::onPreviewFailed(MediaPlayer *player)
{
    // A null pointer means the player was already deleted, and a different pointer means a newer
    // preview replaced it; both are ignored.
    if (!player || player != m_previewPlayer.get())
        return;
    // The media player has said why in the log; the bar shows the song stopped.
    teardownPreview();
    // m_previewUrl and m_mode stay set, so resume can rebuild the preview through
    // restartFailedPreview.
    setIsPlaying(false);
}

void AppleMusicPlaybackService::teardownPreview()
{
    if (!m_previewPlayer)
        return;
    // Disconnect first: a player on its way out never reports progress or an end again.
    std::unique_ptr<MediaPlayer> player = std::move(m_previewPlayer);
    player->disconnect(this);
    player->pause();
    // It may be the very player whose end signal got us here.
    player.release()->deleteLater();
}

void AppleMusicPlaybackService::startMusicKitPoll()
{
    endMusicKitPoll();
    // Each poll gets its own cancellation source. endMusicKitPoll cancelled the previous one just
    // before, so an older loop ends at its next wake.
    m_musicKitPoll.emplace();
    detach(pollMusicKit(m_musicKitPoll->token()));
}

void AppleMusicPlaybackService::endMusicKitPoll()
{
    if (!m_musicKitPoll)
        return;
    m_musicKitPoll->cancel();
    m_musicKitPoll.reset();
}

QCoro::Task<void> AppleMusicPlaybackService::pollMusicKit(CancellationToken token)
{
    // The token is cancelled by every end of the poll, the engine's destruction included, so
    // `this` is alive whenever a sleep ends uncancelled.
    while (true) {
        try {
            co_await sleepFor(kPollInterval, token);
        } catch (...) {
            // Only the poll's end wakes the sleep early.
            log::dropped(log::appleMusic(), "waiting for the next poll of the music layer");
            co_return;
        }
        // Checked again in case the token was cancelled just as the sleep completed.
        if (token.isCancelled())
            co_return;
        const musickit::ApplicationMusicPlayer &player = m_musicKit->player();
        setCurrentTime(player.playbackTime());
        // Without a known length, the duration becomes the larger of the playback time and 30: 42
        // seconds played gives 42. The negated test also catches NaN.
        if (!(m_duration > 0))
            setDuration(player.playbackTime() > kPreviewSeconds ? player.playbackTime() : kPreviewSeconds);
        const bool playing = player.playbackStatus() == musickit::PlaybackStatus::Playing;
        setIsPlaying(playing);
        // The end fires once, when the player leaves Playing within 1.25 s of the end. With
        // duration 200, a stop at 198.8 counts as the end and one at 150 as a pause. Clearing the
        // flag keeps later polls from firing again.
        if (m_lastKnownMusicKitPlaying && !playing && m_duration > 1.0 && m_currentTime >= m_duration - 1.25) {
            m_lastKnownMusicKitPlaying = false;
            if (m_onEnded)
                m_onEnded();
        } else {
            m_lastKnownMusicKitPlaying = playing;
        }
    }
}

QCoro::Task<void> AppleMusicPlaybackService::stop()
{
    // A play() still on its way would otherwise start sound after the user stopped.
    ++m_generation;
    stopNow();
    co_return;
}

void AppleMusicPlaybackService::stopNow()
{
    teardownPreview();
    // Unlike a preview failure, stopping forgets the preview URL, so resume after stop does
    // nothing.
    m_previewUrl.reset();
    endMusicKitPoll();
    m_musicKit->player().stop();
    setPlayingId(std::nullopt);
    setMode(std::nullopt);
    setIsPlaying(false);
    setCurrentTime(0);
    setDuration(0);
}

void AppleMusicPlaybackService::pause()
{
    // With no mode, nothing is playing and pause does nothing. Otherwise isPlaying turns false
    // even when the preview player is already gone.
    if (!m_mode)
        return;
    if (*m_mode == AmEngineMode::Preview) {
        if (m_previewPlayer)
            m_previewPlayer->pause();
    } else {
        m_musicKit->player().pause();
    }
    setIsPlaying(false);
}

void AppleMusicPlaybackService::resume()
{
    if (!m_mode || !m_playingId)
        return;
    // A failed preview has no player but keeps its URL, so resume rebuilds it at the last
    // position. With neither, nothing changes and isPlaying stays false.
    if (*m_mode == AmEngineMode::Preview) {
        if (m_previewPlayer)
            m_previewPlayer->play();
        else if (m_previewUrl)
            restartFailedPreview();
        else
            return;
    } else {
        // The music layer resumes in the background. isPlaying is set at once, and the poll
        // corrects it if playback did not resume.
        detach(resumeMusicKit(&m_musicKit->player()));
    }
    setIsPlaying(true);
}

void AppleMusicPlaybackService::seek(double seconds)
{
    if (!m_mode)
        return;
    // Negative targets clamp to 0; no upper bound is applied here.
    const double target = seconds < 0 ? 0.0 : seconds;
    if (*m_mode == AmEngineMode::Preview) {
        if (m_previewPlayer)
            m_previewPlayer->seek(target);
    } else {
        m_musicKit->player().setPlaybackTime(target);
    }
    setCurrentTime(target);
}

void AppleMusicPlaybackService::setVolume(float volume)
{
    // Volume applies only in Preview mode; in the music-layer modes the call is ignored and
    // nothing is stored.
    if (m_mode != AmEngineMode::Preview)
        return;
    // Kept also while a failed preview waits to be tried again: it comes back at this volume.
    m_previewVolume = std::clamp(double(volume), 0.0, 1.0);
    if (m_previewPlayer)
        m_previewPlayer->setVolume(*m_previewVolume);
}

void AppleMusicPlaybackService::clearEngineError()
{
    setLastEngineError(std::nullopt);
}

void AppleMusicPlaybackService::setOnEnded(std::function<void()> onEnded)
{
    m_onEnded = std::move(onEnded);
    emit onEndedChanged();
}

QString AppleMusicPlaybackService::engineFailureText(std::exception_ptr error, const QString &catalogId,
                                                     AppleMusicCapability capability)
{
    const QString base = QStringLiteral("MusicKit play failed (catalogId=") + catalogId + QStringLiteral("): ")
                       + describeError(error) + QStringLiteral(". ") + QStringLiteral("Falling back to 30s preview. ");
    // Platform texts may spell the apostrophe typographically.
    const QString description = descriptionOf(error).replace(QChar(0x2019), QLatin1Char('\''));
    const auto mentions = [&](const char *text) {
        return description.contains(QString::fromUtf8(text), Qt::CaseInsensitive);
    };
    // The first matching group decides the hint. Token wording comes first, then format or read
    // wording or a top-level DecodeError, and otherwise the capability decides.
    if (mentions("developer token") || mentions("Failed to request")) {
        return base + QStringLiteral("これは Edge issue-dev-token ではなく、MusicKit が Team 署名 ") + QStringLiteral("(")
             + kTeamIdentifier + QStringLiteral(") + App ID の MusicKit capability から取る OS 側トークンの失敗です。");
    }
    if (mentions("isn't in the correct format") || mentions("could not be read") || isDecodeError(error)) {
        return base + QStringLiteral("カタログ Song の取得/デコード、またはストアフロント不一致の可能性 ")
             + QStringLiteral("(capability=") + toText(capability) + QStringLiteral("。署名ではなく再生パスを確認)。");
    }
    if (capability == AppleMusicCapability::Full)
        return base + QStringLiteral("capability=full のため署名不足ではなく、キュー投入/再生 API 側の失敗です。");
    return base + QStringLiteral("Check subscription + MusicKit App Services on App ID.");
}

void AppleMusicPlaybackService::setPlayingId(std::optional<QString> id)
{
    if (m_playingId == id)
        return;
    m_playingId = std::move(id);
    emit playingIdChanged();
}

void AppleMusicPlaybackService::setMode(std::optional<AmEngineMode> mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    emit modeChanged();
}

void AppleMusicPlaybackService::setIsPlaying(bool playing)
{
    if (m_isPlaying == playing)
        return;
    m_isPlaying = playing;
    emit isPlayingChanged();
}

void AppleMusicPlaybackService::setCurrentTime(double seconds)
{
    // Exact comparison, so the 250 ms poll emits currentTimeChanged only when the time actually
    // moved.
    if (m_currentTime == seconds)
        return;
    m_currentTime = seconds;
    emit currentTimeChanged();
}

void AppleMusicPlaybackService::setDuration(double seconds)
{
    if (m_duration == seconds)
        return;
    m_duration = seconds;
    emit durationChanged();
}

void AppleMusicPlaybackService::setLastEngineError(std::optional<QString> text)
{
    if (m_lastEngineError == text)
        return;
    m_lastEngineError = std::move(text);
    emit lastEngineErrorChanged();
}

} // namespace kestro
