#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "models/AppleMusicSong.h"
#include "models/PlayerQueueEntry.h"
#include "models/Track.h"
#include "platform/media/MediaPlayer.h"
#include "services/playback/MixedQueue.h"
#include "services/playback/PlayerConnectEvent.h"
#include "services/playback/PlayerPorts.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <memory>
#include <optional>

namespace kestro {

// The application's one player. Own tracks play through a MediaPlayer from their public audio URL,
// Apple Music songs through the attached engine; both share one mixed queue with shuffle and
// repeat. Every property notifies only when its value changes, so the 20 Hz progress ticks redraw
// nothing while the position stands still. Main thread only.
class PlayerViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant currentTrack READ currentTrackValue NOTIFY currentTrackChanged)
    Q_PROPERTY(QVariant amNowPlaying READ amNowPlayingValue NOTIFY amNowPlayingChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool shuffle READ shuffle WRITE setShuffle NOTIFY shuffleChanged)
    Q_PROPERTY(RepeatMode repeatMode READ repeatMode NOTIFY repeatModeChanged)
    Q_PROPERTY(float volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool isMuted READ isMuted NOTIFY isMutedChanged)
    Q_PROPERTY(bool hasNowPlaying READ hasNowPlaying NOTIFY nowPlayingChanged)
    Q_PROPERTY(bool isAppleMusicActive READ isAppleMusicActive NOTIFY nowPlayingChanged)
    Q_PROPERTY(QString nowPlayingTitle READ nowPlayingTitle NOTIFY nowPlayingChanged)
    Q_PROPERTY(QString nowPlayingArtist READ nowPlayingArtist NOTIFY nowPlayingChanged)
    Q_PROPERTY(QString nowPlayingArt READ nowPlayingArt NOTIFY nowPlayingChanged)
    // The item that plays now as a row's key ("k:<track id>" or "am:<catalog id>", see trackKey and
    // songKey); empty while nothing plays, paused included. A row is playing when its key is this.
    Q_PROPERTY(QString playingKey READ playingKey NOTIFY playingKeyChanged)

public:
    enum class RepeatMode { Off, All, One };
    Q_ENUM(RepeatMode)

    explicit PlayerViewModel(QObject *parent = nullptr);
    // With another source of media players (tests, benchmarks).
    explicit PlayerViewModel(MediaPlayerFactory mediaPlayers, QObject *parent = nullptr);
    ~PlayerViewModel() override;

    // Hands the player the Apple Music engine and the play-history service (either may be null)
    // and installs the player's end-of-song handling on the engine. Both must outlive the player.
    void attach(PlayerAppleMusicEngine *appleMusicPlayback, PlayerPlayHistory *playHistory);
    PlayerAppleMusicEngine *appleMusicEngine() const { return m_appleMusicPlayback; }
    PlayerPlayHistory *playHistory() const { return m_playHistory; }

    // The connect side's slot: called with every start of an own track, with the resume of the
    // loaded track by a play of it, and with each play/pause toggle of an own track. Nothing else.
    void setConnectHook(PlayerConnectHook hook) { m_connectHook = std::move(hook); }
    const PlayerConnectHook &connectHook() const { return m_connectHook; }

    // --- starting playback ---
    // Plays an own track with its queue (an empty queue means the track alone). The loaded track
    // is resumed, not restarted.
    QCoro::Task<void> play(Track track, QList<Track> queue);
    // The same, started in the background; repeatAll switches repeat to all first.
    void play(const Track &track, const QList<Track> &queue, bool repeatAll);
    // Plays an own track that another device handed over. When the mixed queue holds it, that
    // queue stays in charge of next and previous (a playlist with Apple Music songs goes on past
    // the track); otherwise as play().
    QCoro::Task<void> playHandedOver(Track track, QList<Track> queue);
    // Plays an Apple Music song in the background; nothing without an engine.
    void playAppleMusic(const AppleMusicSong &song, const QList<PlayerQueueEntry> &queue, bool restart);
    // Plays the entry at startAt (clamped) and makes the list the mixed queue.
    void playMixed(QList<PlayerQueueEntry> entries, int startAt);
    // Stops the Apple Music song and unloads it (when the user disconnects Apple Music).
    QCoro::Task<void> stopAppleMusicPlayback();
    // Stops whatever plays and unloads it with the queues, superseding a start still under way:
    // nothing of the last person's listening stays (used when the user signs out).
    void unload();
    // The owner saved new details of one of their tracks: the loaded track and every queue entry
    // with its id take the edited title, genre, description and visibility, so what the player
    // shows is what was saved. Playback itself is left alone.
    void trackEdited(const Track &edited);

    // --- transport ---
    Q_INVOKABLE void togglePlayPause();
    Q_INVOKABLE void seek(double seconds);
    // Pauses without telling the connect side (another device took over).
    Q_INVOKABLE void pauseForRemote();
    Q_INVOKABLE void setVolume(float value);
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void cycleRepeatMode();
    void setShuffle(bool shuffle);
    // The loaded item has played to its end.
    void handleTrackEnded();

    // --- state ---
    const std::optional<Track> &currentTrack() const { return m_currentTrack; }
    const std::optional<AmNowPlaying> &amNowPlaying() const { return m_amNowPlaying; }
    const QList<Track> &queue() const { return m_queue; }
    const QList<PlayerQueueEntry> &mixedQueue() const { return m_mixedQueue.entries(); }
    bool isPlaying() const { return m_isPlaying; }
    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    bool shuffle() const { return m_shuffle; }
    RepeatMode repeatMode() const { return m_repeatMode; }
    float volume() const { return m_volume; }
    bool isMuted() const { return m_isMuted; }
    bool isSeeking() const { return m_isSeeking; }
    // 0 while muted, else the volume: what the media player and the engine receive.
    float effectiveVolume() const { return m_isMuted ? 0.0f : m_volume; }
    // The media player of the loaded own track, if one was created (tests and benchmarks look).
    MediaPlayer *mediaPlayer() const { return m_player.get(); }

    bool hasNowPlaying() const { return m_currentTrack.has_value() || m_amNowPlaying.has_value(); }
    bool isAppleMusicActive() const { return m_amNowPlaying.has_value(); }
    QString nowPlayingTitle() const;
    QString nowPlayingArtist() const;
    QString nowPlayingArt() const;
    const QString &playingKey() const { return m_playingKey; }

    // A row's key, spelt as playingKey spells the item it plays.
    Q_INVOKABLE QString trackKey(qint64 trackId) const { return ownTrackKey(trackId); }
    Q_INVOKABLE QString songKey(const QString &catalogId) const { return appleMusicKey(catalogId); }

signals:
    void currentTrackChanged();
    void amNowPlayingChanged();
    void queueChanged();
    void mixedQueueChanged();
    void isPlayingChanged();
    void currentTimeChanged();
    void durationChanged();
    void shuffleChanged();
    void repeatModeChanged();
    void volumeChanged();
    void isMutedChanged();
    // Any of hasNowPlaying, isAppleMusicActive and the three nowPlaying texts changed.
    void nowPlayingChanged();
    void playingKeyChanged();
    // The engine plays `catalogId` from its start: a seek from now on lands in this song.
    void appleMusicStarted(const QString &catalogId);

private:
    struct NowPlayingView {
        bool has = false;
        bool appleMusic = false;
        QString title, artist, art;
        bool operator==(const NowPlayingView &) const = default;
    };
    NowPlayingView nowPlayingView() const;
    QVariant currentTrackValue() const;
    QVariant amNowPlayingValue() const;

    // Setters that notify only on change.
    void setCurrentTrack(std::optional<Track> track);
    void setAmNowPlaying(std::optional<AmNowPlaying> nowPlaying);
    void setQueue(QList<Track> queue);
    void setMixedQueue(QList<PlayerQueueEntry> entries);
    void setIsPlaying(bool playing);
    void setCurrentTime(double seconds);
    void setDuration(double seconds);
    void setRepeatMode(RepeatMode mode);
    void setMuted(bool muted);
    // Follows the loaded item and whether it plays; called by the setters of both.
    void updatePlayingKey();

    // A start (own track or Apple Music) takes a new generation; anything a start finds changed
    // after an await belongs to a newer start and wins over it.
    quint64 beginStart() { return ++m_startGeneration; }
    bool isCurrentStart(quint64 generation) const { return generation == m_startGeneration; }

    // Own tracks.
    // play() with the mixed queue left alone when mixedQueueSet (a start out of playMixed).
    QCoro::Task<void> startOwn(Track track, QList<Track> queue, bool mixedQueueSet);
    void startOwnTrack(const Track &track);
    void tearDownMediaPlayer();
    void onProgress(double position, double duration);
    void onMediaEnded(MediaPlayer *source);
    void onMediaFailed(MediaPlayer *source);
    void logOwnPlay(qint64 trackID);
    void notifyConnect();
    void applyEffectiveVolume();

    // Apple Music.
    QCoro::Task<void> startAppleMusic(AppleMusicSong song, QList<PlayerQueueEntry> queue,
                                      PlayerAppleMusicEngine *service, bool restart);
    QCoro::Task<void> stopAppleMusicEngine();
    QCoro::Task<void> stopAppleMusicEngineQuietly();
    static QCoro::Task<void> appleMusicProgressLoop(QPointer<PlayerViewModel> self, CancellationToken token);
    void syncAppleMusicProgress();
    void startAppleMusicProgressSync();
    void cancelAppleMusicProgressSync();
    void logAppleMusicPlay(const QString &catalogID);

    // Queue navigation.
    // The loaded item as the mixed queue keys it ("k:<track id>" or "am:<catalog id>"), playing or
    // not; empty while nothing is loaded.
    QString loadedKey() const;
    std::optional<int> currentMixedIndex() const;
    void nextInMixedQueue();
    void previousInMixedQueue();
    // What the end of the queue does with repeat off: nothing plays on, nobody is told.
    void stopAtEnd();
    QCoro::Task<void> reassignMixedQueueSoon(QList<PlayerQueueEntry> entries, quint64 generation);

    MediaPlayerFactory m_mediaPlayers;
    std::unique_ptr<MediaPlayer> m_player;
    bool m_isSeeking = false;
    quint64 m_seekSerial = 0;
    // The loaded own track played to its end and nothing has moved it since.
    bool m_ownTrackEnded = false;
    bool m_suppressConnectNotify = false;
    std::optional<Track> m_currentTrack;
    std::optional<AmNowPlaying> m_amNowPlaying;
    MixedQueue m_mixedQueue;
    QList<Track> m_queue;
    bool m_isPlaying = false;
    QString m_playingKey;
    double m_currentTime = 0;
    double m_duration = 0;
    bool m_shuffle = false;
    RepeatMode m_repeatMode = RepeatMode::Off;
    float m_volume = 0.85f;
    bool m_isMuted = false;
    PlayerConnectHook m_connectHook;
    PlayerAppleMusicEngine *m_appleMusicPlayback = nullptr;
    PlayerPlayHistory *m_playHistory = nullptr;
    std::optional<QString> m_recordedPlayKey;
    std::unique_ptr<CancellationSource> m_amProgress;
    quint64 m_startGeneration = 0;
    // Engine calls (starts and stops) not finished yet; a newer start asks the engine only after
    // them, so the engine ends up playing what the player shows.
    int m_engineCallsInFlight = 0;
    Lifetime m_lifetime;
};

using RepeatMode = PlayerViewModel::RepeatMode;

} // namespace kestro
