#include "services/playback/PlayerViewModel.h"

#include "base/ErrorHelpers.h"
#include "base/Log.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kestro {

using namespace std::chrono_literals;

namespace {

// previous() restarts the item instead of going back once it has played longer than this.
constexpr double kRestartThresholdSeconds = 3.0;
// A song without a known length is shown as a preview's length until the engine knows better.
constexpr double kUnknownSongSeconds = 30.0;

double finiteOrZero(double seconds)
{
    return std::isfinite(seconds) ? seconds : 0.0;
}

AmNowPlaying nowPlayingFrom(const AppleMusicSong &song, AmEngineMode mode)
{
    AmNowPlaying nowPlaying;
    nowPlaying.catalogId = song.id;
    nowPlaying.title = song.title;
    nowPlaying.artistName = song.artistName;
    nowPlaying.albumName = song.albumName;
    nowPlaying.artworkUrlTemplate = song.artworkUrlTemplate;
    nowPlaying.artworkBgColor = song.artworkBgColor;
    nowPlaying.durationMs = song.durationMs;
    nowPlaying.mode = mode;
    return nowPlaying;
}

// Whole seconds of a song, as the bar shows it before the engine reports the real length.
double songSeconds(const AppleMusicSong &song)
{
    if (!song.durationMs)
        return kUnknownSongSeconds;
    return double(std::max<qint64>(0, *song.durationMs / 1000));
}

// Play records run on their own; nobody waits for them and their answer is not read.
QCoro::Task<void> recordOwnPlay(PlayerPlayHistory *history, qint64 trackID)
{
    co_await history->recordPlay(trackID);
}

QCoro::Task<void> recordSongPlay(PlayerPlayHistory *history, QString catalogID)
{
    co_await history->recordAppleMusicPlay(std::move(catalogID));
}

} // namespace

PlayerViewModel::PlayerViewModel(QObject *parent)
    : PlayerViewModel(defaultMediaPlayerFactory(), parent)
{
}

PlayerViewModel::PlayerViewModel(MediaPlayerFactory mediaPlayers, QObject *parent)
    : QObject(parent)
    , m_mediaPlayers(std::move(mediaPlayers))
{
}

PlayerViewModel::~PlayerViewModel()
{
    cancelAppleMusicProgressSync();
    if (m_appleMusicPlayback)
        m_appleMusicPlayback->setOnEnded({});
    if (m_player) {
        disconnect(m_player.get(), nullptr, this, nullptr);
        m_player->pause();
        m_player.reset();
    }
}

void PlayerViewModel::attach(PlayerAppleMusicEngine *appleMusicPlayback, PlayerPlayHistory *playHistory)
{
    if (m_appleMusicPlayback && m_appleMusicPlayback != appleMusicPlayback)
        m_appleMusicPlayback->setOnEnded({});
    m_appleMusicPlayback = appleMusicPlayback;
    m_playHistory = playHistory;
    if (!m_appleMusicPlayback)
        return;
    m_appleMusicPlayback->setOnEnded([self = QPointer<PlayerViewModel>(this)] {
        if (!self)
            return;
        QTimer::singleShot(0, self.data(), [self] {
            // A song the engine was still finishing after an own track took over is not ours to end.
            if (self && self->isAppleMusicActive())
                self->handleTrackEnded();
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Observable state

QString PlayerViewModel::nowPlayingTitle() const
{
    if (m_amNowPlaying)
        return m_amNowPlaying->title;
    return m_currentTrack ? m_currentTrack->title : QString();
}

QString PlayerViewModel::nowPlayingArtist() const
{
    if (m_amNowPlaying)
        return m_amNowPlaying->artistName;
    return m_currentTrack ? m_currentTrack->creatorName : QString();
}

QString PlayerViewModel::nowPlayingArt() const
{
    if (m_amNowPlaying)
        return m_amNowPlaying->art();
    return m_currentTrack ? m_currentTrack->art : QString();
}

PlayerViewModel::NowPlayingView PlayerViewModel::nowPlayingView() const
{
    return {hasNowPlaying(), isAppleMusicActive(), nowPlayingTitle(), nowPlayingArtist(), nowPlayingArt()};
}

QVariant PlayerViewModel::currentTrackValue() const
{
    return m_currentTrack ? QVariant::fromValue(*m_currentTrack) : QVariant();
}

QVariant PlayerViewModel::amNowPlayingValue() const
{
    return m_amNowPlaying ? QVariant::fromValue(*m_amNowPlaying) : QVariant();
}

void PlayerViewModel::setCurrentTrack(std::optional<Track> track)
{
    if (m_currentTrack == track)
        return;
    const NowPlayingView before = nowPlayingView();
    m_currentTrack = std::move(track);
    emit currentTrackChanged();
    if (nowPlayingView() != before)
        emit nowPlayingChanged();
    updatePlayingKey();
}

void PlayerViewModel::setAmNowPlaying(std::optional<AmNowPlaying> nowPlaying)
{
    if (m_amNowPlaying == nowPlaying)
        return;
    const NowPlayingView before = nowPlayingView();
    m_amNowPlaying = std::move(nowPlaying);
    emit amNowPlayingChanged();
    if (nowPlayingView() != before)
        emit nowPlayingChanged();
    updatePlayingKey();
}

void PlayerViewModel::setQueue(QList<Track> queue)
{
    if (m_queue == queue)
        return;
    m_queue = std::move(queue);
    emit queueChanged();
}

void PlayerViewModel::setMixedQueue(QList<PlayerQueueEntry> entries)
{
    if (m_mixedQueue.assign(std::move(entries)))
        emit mixedQueueChanged();
}

void PlayerViewModel::trackEdited(const Track &edited)
{
    const auto takeEdits = [&edited](Track &track) {
        if (track.id != edited.id)
            return;
        track.title = edited.title;
        track.genre = edited.genre;
        track.description = edited.description;
        track.isPublic = edited.isPublic;
    };
    std::optional<Track> current = m_currentTrack;
    if (current)
        takeEdits(*current);
    QList<Track> queue = m_queue;
    for (Track &track : queue)
        takeEdits(track);
    QList<PlayerQueueEntry> mixed = m_mixedQueue.entries();
    for (PlayerQueueEntry &entry : mixed) {
        if (entry.isKestro() && entry.track().id == edited.id) {
            Track track = entry.track();
            takeEdits(track);
            entry = PlayerQueueEntry::kestro(std::move(track));
        }
    }
    setCurrentTrack(std::move(current));
    setQueue(std::move(queue));
    setMixedQueue(std::move(mixed));
}

void PlayerViewModel::setIsPlaying(bool playing)
{
    if (m_isPlaying == playing)
        return;
    m_isPlaying = playing;
    emit isPlayingChanged();
    updatePlayingKey();
}

void PlayerViewModel::updatePlayingKey()
{
    QString key = m_isPlaying ? loadedKey() : QString();
    if (m_playingKey == key)
        return;
    m_playingKey = std::move(key);
    emit playingKeyChanged();
}

void PlayerViewModel::setCurrentTime(double seconds)
{
    seconds = finiteOrZero(seconds);
    if (m_currentTime == seconds)
        return;
    m_currentTime = seconds;
    emit currentTimeChanged();
}

void PlayerViewModel::setDuration(double seconds)
{
    seconds = finiteOrZero(seconds);
    if (m_duration == seconds)
        return;
    m_duration = seconds;
    emit durationChanged();
}

void PlayerViewModel::setShuffle(bool shuffle)
{
    if (m_shuffle == shuffle)
        return;
    m_shuffle = shuffle;
    emit shuffleChanged();
}

void PlayerViewModel::setRepeatMode(RepeatMode mode)
{
    if (m_repeatMode == mode)
        return;
    m_repeatMode = mode;
    emit repeatModeChanged();
}

void PlayerViewModel::setMuted(bool muted)
{
    if (m_isMuted == muted)
        return;
    m_isMuted = muted;
    emit isMutedChanged();
}

// ---------------------------------------------------------------------------------------------
// Own tracks

QCoro::Task<void> PlayerViewModel::play(Track track, QList<Track> queue)
{
    return startOwn(std::move(track), std::move(queue), false);
}

QCoro::Task<void> PlayerViewModel::startOwn(Track track, QList<Track> queue, bool mixedQueueSet)
{
    const quint64 generation = beginStart();
    const CancellationToken alive = m_lifetime.token();
    try {
        co_await stopAppleMusicEngine();
    } catch (...) {
        log::dropped(log::playback(), "stopping Apple Music before an own track");
        co_return;   // the player is gone
    }
    if (alive.isCancelled() || !isCurrentStart(generation))
        co_return;   // a newer start took over while the engine stopped

    setAmNowPlaying(std::nullopt);
    if (queue.isEmpty())
        queue = {track};
    setQueue(queue);
    // A start from a screen hands over its own list: keeping an earlier playlist's mixed queue
    // would send next into that playlist, or nowhere when the track is not in it (an album or a
    // room's music stopped after its first track). Only a start out of a mixed list keeps it.
    if (!mixedQueueSet)
        setMixedQueue(MixedQueue::ofTracks(queue));

    if (m_currentTrack && m_currentTrack->id == track.id && m_player) {
        // Landing on the loaded track after it played to its end (a repeat-all wrap onto a single
        // track, a duplicate) starts it again; otherwise the loaded track is only resumed.
        if (m_ownTrackEnded) {
            startOwnTrack(track);
        } else if (!m_isPlaying) {
            m_player->play();
            setIsPlaying(true);
            notifyConnect();
        }
        co_return;
    }
    startOwnTrack(track);
}

QCoro::Task<void> PlayerViewModel::playHandedOver(Track track, QList<Track> queue)
{
    const bool held = m_mixedQueue.indexOf(ownTrackKey(track.id)).has_value();
    return startOwn(std::move(track), std::move(queue), held);
}

void PlayerViewModel::play(const Track &track, const QList<Track> &queue, bool repeatAll)
{
    if (repeatAll && m_repeatMode != RepeatMode::All)
        setRepeatMode(RepeatMode::All);
    detach(play(track, queue));
}

void PlayerViewModel::startOwnTrack(const Track &track)
{
    tearDownMediaPlayer();
    setCurrentTrack(track);
    setAmNowPlaying(std::nullopt);
    setCurrentTime(0);
    setDuration(double(std::max<qint64>(0, track.durationSeconds)));
    m_recordedPlayKey.reset();

    const std::optional<QUrl> url = track.audioURL();
    if (!url) {
        setIsPlaying(false);
        return;
    }

    m_player = m_mediaPlayers();
    MediaPlayer *player = m_player.get();
    player->setVolume(effectiveVolume());
    connect(player, &MediaPlayer::progress, this, &PlayerViewModel::onProgress);
    // Ends and failures are handled a turn later: what follows may replace the media player that
    // is still inside its signal.
    const QPointer<MediaPlayer> source(player);
    connect(player, &MediaPlayer::ended, this, [this, source] { onMediaEnded(source.data()); }, Qt::QueuedConnection);
    connect(player, &MediaPlayer::failed, this, [this, source] { onMediaFailed(source.data()); }, Qt::QueuedConnection);
    player->setSource(*url);
    player->play();
    setIsPlaying(true);
    logOwnPlay(track.id);
    notifyConnect();
}

void PlayerViewModel::tearDownMediaPlayer()
{
    if (m_player) {
        disconnect(m_player.get(), nullptr, this, nullptr);
        m_player->pause();
        m_player.reset();
    }
    m_ownTrackEnded = false;
    m_isSeeking = false;
    setIsPlaying(false);
}

void PlayerViewModel::onProgress(double position, double duration)
{
    if (!m_player || m_isSeeking)
        return;   // a seek in flight owns the position until it completes
    setCurrentTime(position);
    if (std::isfinite(duration) && duration > 0)
        setDuration(duration);
}

void PlayerViewModel::onMediaEnded(MediaPlayer *source)
{
    if (!source || source != m_player.get())
        return;
    m_ownTrackEnded = true;
    handleTrackEnded();
}

void PlayerViewModel::onMediaFailed(MediaPlayer *source)
{
    if (!source || source != m_player.get())
        return;
    // Nothing plays: the bar and the connect side must not go on saying it does. The track stays
    // loaded without a media player, so the next play or toggle tries it again. No message: the
    // user sees the stopped bar.
    const bool wasPlaying = m_isPlaying;
    tearDownMediaPlayer();
    // The user's other devices show this one playing until the row says it stopped.
    if (wasPlaying)
        notifyConnect();
}

void PlayerViewModel::logOwnPlay(qint64 trackID)
{
    const QString key = QStringLiteral("s:") + QString::number(trackID);
    if (m_recordedPlayKey == key)
        return;
    m_recordedPlayKey = key;
    if (m_playHistory)
        detach(recordOwnPlay(m_playHistory, trackID));
}

void PlayerViewModel::notifyConnect()
{
    if (m_suppressConnectNotify || !m_connectHook)
        return;
    PlayerConnectEvent event;
    if (m_currentTrack)
        event.trackId = m_currentTrack->id;
    event.positionMs = positionMsFromSeconds(m_currentTime);
    event.isPlaying = m_isPlaying;
    m_connectHook(event);
}

void PlayerViewModel::applyEffectiveVolume()
{
    const float volume = effectiveVolume();
    if (m_player)
        m_player->setVolume(volume);
    if (m_appleMusicPlayback)
        m_appleMusicPlayback->setVolume(volume);
}

// ---------------------------------------------------------------------------------------------
// Transport

void PlayerViewModel::togglePlayPause()
{
    if (isAppleMusicActive()) {
        if (!m_appleMusicPlayback)
            return;
        if (m_isPlaying) {
            m_appleMusicPlayback->pause();
            setIsPlaying(false);
        } else {
            m_appleMusicPlayback->resume();
            setIsPlaying(true);
            startAppleMusicProgressSync();
        }
        return;
    }
    if (!m_player) {
        if (m_currentTrack) {
            beginStart();
            startOwnTrack(*m_currentTrack);
        }
        return;
    }
    if (m_isPlaying) {
        m_player->pause();
        setIsPlaying(false);
    } else {
        m_ownTrackEnded = false;
        m_player->play();
        setIsPlaying(true);
    }
    notifyConnect();
}

void PlayerViewModel::seek(double seconds)
{
    double target = seconds > 0 ? seconds : 0.0;   // also not-a-number
    const double limit = (std::isfinite(m_duration) && m_duration > 0) ? m_duration : 0.0;
    if (target > limit)
        target = limit;

    if (isAppleMusicActive()) {
        if (m_appleMusicPlayback)
            m_appleMusicPlayback->seek(target);
        setCurrentTime(target);
        return;
    }

    m_ownTrackEnded = false;
    setCurrentTime(target);
    if (!m_player)
        return;
    m_isSeeking = true;
    const quint64 serial = ++m_seekSerial;
    m_player->seek(target, [self = QPointer<PlayerViewModel>(this), serial, target](bool finished) {
        // Only the newest seek hands the position back to the ticks; an older one that a newer
        // seek overtook would let a tick show the old place in between.
        if (!self || serial != self->m_seekSerial)
            return;
        if (finished)
            self->setCurrentTime(target);
        self->m_isSeeking = false;
    });
}

void PlayerViewModel::pauseForRemote()
{
    m_suppressConnectNotify = true;
    if (isAppleMusicActive()) {
        if (m_appleMusicPlayback)
            m_appleMusicPlayback->pause();
    } else if (m_player) {
        m_player->pause();
    }
    setIsPlaying(false);
    m_suppressConnectNotify = false;
}

void PlayerViewModel::setVolume(float value)
{
    const float clamped = value > 0 ? std::min(value, 1.0f) : 0.0f;   // also not-a-number
    if (m_volume != clamped) {
        m_volume = clamped;
        emit volumeChanged();
    }
    if (m_volume > 0 && m_isMuted)
        setMuted(false);
    applyEffectiveVolume();
}

void PlayerViewModel::toggleMute()
{
    setMuted(!m_isMuted);
    applyEffectiveVolume();
}

// ---------------------------------------------------------------------------------------------
// Apple Music

void PlayerViewModel::playAppleMusic(const AppleMusicSong &song, const QList<PlayerQueueEntry> &queue, bool restart)
{
    if (!m_appleMusicPlayback)
        return;
    detach(startAppleMusic(song, queue, m_appleMusicPlayback, restart));
}

QCoro::Task<void> PlayerViewModel::startAppleMusic(AppleMusicSong song, QList<PlayerQueueEntry> queue,
                                                   PlayerAppleMusicEngine *service, bool restart)
{
    const quint64 generation = beginStart();
    const CancellationToken alive = m_lifetime.token();

    tearDownMediaPlayer();
    setCurrentTrack(std::nullopt);
    setQueue({});
    if (!queue.isEmpty())
        setMixedQueue(queue);
    else if (!m_mixedQueue.holdsSong(song.id))
        setMixedQueue({PlayerQueueEntry::appleMusic(song)});
    // The previous song's progress would show it playing under the new title.
    cancelAppleMusicProgressSync();
    const AmEngineMode expected =
        service->capability() == AppleMusicCapability::Full ? AmEngineMode::Full : AmEngineMode::Preview;
    setAmNowPlaying(nowPlayingFrom(song, expected));

    // The engine does not order overlapping calls; whichever finishes last would play. Ask it only
    // once the calls before this one are done, so the newest start is also the last.
    while (m_engineCallsInFlight > 0) {
        try {
            co_await m_lifetime(sleepFor(10ms, alive));
        } catch (...) {
            log::dropped(log::playback(), "waiting for the engine's earlier calls");
            co_return;
        }
        if (alive.isCancelled() || !isCurrentStart(generation))
            co_return;
    }

    ++m_engineCallsInFlight;
    std::optional<PlayerAppleMusicEngine::Outcome> outcome;
    try {
        outcome = co_await m_lifetime(service->play(song, restart));
    } catch (...) {
        log::dropped(log::playback(), "starting an Apple Music song");
        if (alive.isCancelled())
            co_return;
        // Dropped: the engine keeps its own diagnostic text for the screens that show it.
    }

    if (!isCurrentStart(generation)) {
        // A newer start took over while the engine started this song: take back what this call
        // started, so the two never play together, and leave the player's state to the newer one.
        if (outcome && !outcome->toggledOff) {
            try {
                co_await m_lifetime(service->stop());
            } catch (...) {
                log::dropped(log::playback(), "stopping an Apple Music song a newer start overtook");
                co_return;
            }
        }
        --m_engineCallsInFlight;
        co_return;
    }
    --m_engineCallsInFlight;

    if (!outcome) {
        setAmNowPlaying(std::nullopt);
        setIsPlaying(false);
        // A start that fails leaves the song before it sounding in the engine, with nothing on
        // the bar to pause it by: the idle player silences it.
        ++m_engineCallsInFlight;
        try {
            co_await m_lifetime(service->stop());
        } catch (...) {
            log::dropped(log::playback(), "stopping Apple Music after a start that failed");
            co_return;
        }
        --m_engineCallsInFlight;
        co_return;
    }
    if (outcome->toggledOff) {
        setAmNowPlaying(std::nullopt);
        setIsPlaying(false);
        setCurrentTime(0);
        setDuration(0);
        co_return;
    }
    setAmNowPlaying(nowPlayingFrom(song, outcome->mode));
    setIsPlaying(true);
    setDuration(songSeconds(song));
    setCurrentTime(0);
    // The engine starts its own player at full volume; the user's volume and mute hold for songs too.
    service->setVolume(effectiveVolume());
    syncAppleMusicProgress();
    logAppleMusicPlay(song.id);
    startAppleMusicProgressSync();
    emit appleMusicStarted(song.id);
}

QCoro::Task<void> PlayerViewModel::stopAppleMusicEngine()
{
    cancelAppleMusicProgressSync();
    if (!m_appleMusicPlayback)
        co_return;
    ++m_engineCallsInFlight;
    co_await m_lifetime(m_appleMusicPlayback->stop());
    --m_engineCallsInFlight;
}

QCoro::Task<void> PlayerViewModel::stopAppleMusicEngineQuietly()
{
    try {
        co_await stopAppleMusicEngine();
    } catch (...) {
        // Only the player's end gets here.
        log::dropped(log::playback(), "stopping Apple Music");
    }
}

QCoro::Task<void> PlayerViewModel::stopAppleMusicPlayback()
{
    // Supersedes an Apple Music start still waiting for the engine.
    beginStart();
    const CancellationToken alive = m_lifetime.token();
    try {
        co_await stopAppleMusicEngine();
    } catch (...) {
        log::dropped(log::playback(), "stopping Apple Music playback");
        co_return;
    }
    if (alive.isCancelled())
        co_return;
    setAmNowPlaying(std::nullopt);
    if (!m_currentTrack) {
        setIsPlaying(false);
        setCurrentTime(0);
        setDuration(0);
    }
}

void PlayerViewModel::syncAppleMusicProgress()
{
    if (!m_appleMusicPlayback || !m_amNowPlaying)
        return;
    setCurrentTime(m_appleMusicPlayback->currentTime());
    const double engineDuration = m_appleMusicPlayback->duration();
    if (std::isfinite(engineDuration) && engineDuration > 0)
        setDuration(engineDuration);
    setIsPlaying(m_appleMusicPlayback->isPlaying());
}

QCoro::Task<void> PlayerViewModel::appleMusicProgressLoop(QPointer<PlayerViewModel> self, CancellationToken token)
{
    while (!token.isCancelled()) {
        try {
            co_await sleepFor(250ms, token);
        } catch (...) {
            log::dropped(log::playback(), "waiting for the next Apple Music progress sync");
            co_return;   // cancelled: a newer loop or a stop took over
        }
        if (!self || token.isCancelled())
            co_return;
        self->syncAppleMusicProgress();
    }
}

void PlayerViewModel::startAppleMusicProgressSync()
{
    cancelAppleMusicProgressSync();
    m_amProgress = std::make_unique<CancellationSource>();
    detach(appleMusicProgressLoop(this, m_amProgress->token()));
}

void PlayerViewModel::cancelAppleMusicProgressSync()
{
    if (auto progress = std::exchange(m_amProgress, nullptr))
        progress->cancel();
}

void PlayerViewModel::logAppleMusicPlay(const QString &catalogID)
{
    const QString key = QStringLiteral("am:") + catalogID;
    if (m_recordedPlayKey == key)
        return;
    m_recordedPlayKey = key;
    if (m_playHistory)
        detach(recordSongPlay(m_playHistory, catalogID));
}

// ---------------------------------------------------------------------------------------------
// Queue navigation

void PlayerViewModel::playMixed(QList<PlayerQueueEntry> entries, int startAt)
{
    if (entries.isEmpty())
        return;
    setMixedQueue(entries);
    const PlayerQueueEntry entry = entries.at(m_mixedQueue.clampedPosition(startAt));

    if (entry.isAppleMusic()) {
        if (m_appleMusicPlayback)
            detach(startAppleMusic(entry.song(), entries, m_appleMusicPlayback, true));
        return;
    }

    detach(startOwn(entry.track(), m_mixedQueue.ownTracks(), true));
    // startOwn() has taken its generation by now; only a newer start may replace this list.
    detach(reassignMixedQueueSoon(entries, m_startGeneration));
}

QCoro::Task<void> PlayerViewModel::reassignMixedQueueSoon(QList<PlayerQueueEntry> entries, quint64 generation)
{
    const CancellationToken alive = m_lifetime.token();
    try {
        co_await sleepFor(50ms, alive);
    } catch (...) {
        log::dropped(log::playback(), "waiting to hand over the mixed queue");
        co_return;   // only the player's end cancels the wait
    }
    if (alive.isCancelled() || !isCurrentStart(generation))
        co_return;
    setMixedQueue(std::move(entries));
}

QString PlayerViewModel::loadedKey() const
{
    // The song decides while one is loaded, as in every two-branch operation.
    if (m_amNowPlaying)
        return appleMusicKey(m_amNowPlaying->catalogId);
    return m_currentTrack ? ownTrackKey(m_currentTrack->id) : QString();
}

std::optional<int> PlayerViewModel::currentMixedIndex() const
{
    return m_mixedQueue.indexOf(loadedKey());
}

void PlayerViewModel::next()
{
    if (m_mixedQueue.isEmpty())
        return;
    nextInMixedQueue();
}

void PlayerViewModel::nextInMixedQueue()
{
    if (m_repeatMode == RepeatMode::One) {
        seek(0);
        if (!m_isPlaying)
            togglePlayPause();
        return;
    }
    const std::optional<int> current = currentMixedIndex();
    if (!current)
        return;
    const std::optional<int> to =
        m_mixedQueue.nextPosition(*current, m_shuffle, m_repeatMode == RepeatMode::All, *QRandomGenerator::global());
    if (!to) {
        stopAtEnd();
        return;
    }
    playMixed(m_mixedQueue.entries(), *to);
}

void PlayerViewModel::unload()
{
    beginStart();
    // Also when no song shows: whatever the engine still plays must not outlast the player's state.
    if (m_appleMusicPlayback)
        detach(stopAppleMusicEngineQuietly());
    tearDownMediaPlayer();
    setAmNowPlaying(std::nullopt);
    setCurrentTrack(std::nullopt);
    setQueue({});
    setMixedQueue({});
    setCurrentTime(0);
    setDuration(0);
}

void PlayerViewModel::stopAtEnd()
{
    // A song is unloaded, an own track stays loaded, paused at 0.
    if (isAppleMusicActive()) {
        beginStart();
        detach(stopAppleMusicEngineQuietly());
        setAmNowPlaying(std::nullopt);
    } else if (m_player) {
        m_player->pause();
    }
    setIsPlaying(false);
    seek(0);
}

void PlayerViewModel::previous()
{
    if (m_mixedQueue.isEmpty()) {
        seek(0);
        return;
    }
    previousInMixedQueue();
}

void PlayerViewModel::previousInMixedQueue()
{
    const std::optional<int> current = currentMixedIndex();
    if (m_currentTime > kRestartThresholdSeconds || !current) {
        seek(0);
        return;
    }
    if (const std::optional<int> to = m_mixedQueue.previousPosition(*current, m_repeatMode == RepeatMode::All)) {
        playMixed(m_mixedQueue.entries(), *to);
        return;
    }
    seek(0);
}

void PlayerViewModel::handleTrackEnded()
{
    if (m_repeatMode != RepeatMode::One) {
        // An item the mixed queue does not hold (one another device handed over) has nothing
        // after it: left to next(), it would stay "playing" at its end, and playback-connect's
        // heartbeat would go on announcing it to the other devices.
        if (!currentMixedIndex()) {
            stopAtEnd();
            return;
        }
        next();
        return;
    }
    seek(0);
    if (isAppleMusicActive()) {
        if (m_appleMusicPlayback)
            m_appleMusicPlayback->resume();
    } else if (m_player) {
        m_player->play();
    }
    setIsPlaying(true);
}

void PlayerViewModel::cycleRepeatMode()
{
    switch (m_repeatMode) {
    case RepeatMode::Off:
        setRepeatMode(RepeatMode::All);
        break;
    case RepeatMode::All:
        setRepeatMode(RepeatMode::One);
        break;
    case RepeatMode::One:
        setRepeatMode(RepeatMode::Off);
        break;
    }
}

} // namespace kestro
