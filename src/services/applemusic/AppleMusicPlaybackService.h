#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "models/AppleMusicSong.h"
#include "platform/media/MediaPlayer.h"
#include "platform/musickit/MusicKit.h"
#include "services/applemusic/CatalogSongLookup.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace kestro {

class AppleMusicAuthService;
class AppleMusicCacheService;
class AppleMusicDeveloperTokenService;

// What play() did.
struct AmPlayOutcome {
    AmEngineMode mode = AmEngineMode::Preview;   // Preview when toggledOff
    AppleMusicCapability capability = AppleMusicCapability::Unauthorized;
    std::optional<QString> catalogId;            // none when toggledOff
    bool toggledOff = false;                     // the call stopped the playing song instead

    bool operator==(const AmPlayOutcome &) const = default;
};

// Plays one Apple Music song at a time: in full through the music layer's player when the
// authorization allows it, as the music layer's preview when authorized without that capability,
// else (or when the music layer fails) as a preview of at most 30 s through the media player, in
// which case `lastEngineError` says why. On a platform whose music layer can never play catalog
// content, every song takes the media player's preview directly. Publishes what plays and calls `onEnded` once when a
// song has played to its end.
//
// Overlapping play() calls: only the newest one takes effect. An older call that finds itself
// overtaken at a suspension point stops what it started, changes nothing and throws
// CancelledError, so two sources never play at once and an orphaned preview never ends a song.
class AppleMusicPlaybackService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString playingId READ playingIdText NOTIFY playingIdChanged)
    Q_PROPERTY(QString mode READ modeText NOTIFY modeChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(QString lastEngineError READ lastEngineErrorText NOTIFY lastEngineErrorChanged)

public:
    AppleMusicPlaybackService(AppleMusicAuthService &auth, AppleMusicCacheService &cache,
                              AppleMusicDeveloperTokenService &tokenService, musickit::MusicKit &musicKit,
                              MediaPlayerFactory previewPlayers = defaultMediaPlayerFactory(),
                              QObject *parent = nullptr);
    ~AppleMusicPlaybackService() override;

    const std::optional<QString> &playingId() const { return m_playingId; }
    std::optional<AmEngineMode> mode() const { return m_mode; }
    bool isPlaying() const { return m_isPlaying; }
    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    const std::optional<QString> &lastEngineError() const { return m_lastEngineError; }

    // Plays the song; with `restart` false, the song that is playing is stopped instead
    // (toggledOff). Throws AppleMusicError::noPreview when a preview is needed and none exists,
    // and CancelledError when a newer play() overtook this one.
    QCoro::Task<AmPlayOutcome> play(AppleMusicSong song, bool restart);
    QCoro::Task<void> stop();
    void pause();
    void resume();
    void seek(double seconds);
    // The preview's volume (0…1); full playback has no volume of the application's own.
    void setVolume(float volume);
    void clearEngineError();

    // Called when a song has played to its end (not on stop()).
    void setOnEnded(std::function<void()> onEnded);

    // The music layer's song for a normalized, numeric catalog id.
    QCoro::Task<musickit::Song> resolveCatalogSong(QString id);

    // The diagnostic kept when the music layer fails and the preview takes over.
    static QString engineFailureText(std::exception_ptr error, const QString &catalogId,
                                     AppleMusicCapability capability);

    // The preview player in use (tests).
    MediaPlayer *previewPlayer() const { return m_previewPlayer.get(); }

signals:
    void playingIdChanged();
    void modeChanged();
    void isPlayingChanged();
    void currentTimeChanged();
    void durationChanged();
    void lastEngineErrorChanged();
    void onEndedChanged();

private:
    QString playingIdText() const { return m_playingId.value_or(QString()); }
    QString modeText() const { return m_mode ? toText(*m_mode) : QString(); }
    QString lastEngineErrorText() const { return m_lastEngineError.value_or(QString()); }

    QCoro::Task<void> startMusicKit(QString catalogId, quint64 generation);
    void startPreview(const QUrl &url, double durationHint);
    // The preview cannot be fetched or played: it stops, as an own track that fails does, and
    // the song stays loaded, so the next resume tries it again.
    void onPreviewFailed(MediaPlayer *player);
    void restartFailedPreview();
    void teardownPreview();
    void startMusicKitPoll();
    void endMusicKitPoll();
    QCoro::Task<void> pollMusicKit(CancellationToken token);
    void stopNow();
    bool superseded(quint64 generation) const { return generation != m_generation; }

    void setPlayingId(std::optional<QString> id);
    void setMode(std::optional<AmEngineMode> mode);
    void setIsPlaying(bool playing);
    void setCurrentTime(double seconds);
    void setDuration(double seconds);
    void setLastEngineError(std::optional<QString> text);

    AppleMusicAuthService *m_auth;
    AppleMusicCacheService *m_cache;
    AppleMusicDeveloperTokenService *m_tokenService;
    musickit::MusicKit *m_musicKit;
    MediaPlayerFactory m_previewPlayers;
    CatalogSongLookup m_lookup;

    std::optional<QString> m_playingId;
    std::optional<AmEngineMode> m_mode;
    bool m_isPlaying = false;
    double m_currentTime = 0;
    double m_duration = 0;
    std::optional<QString> m_lastEngineError;
    std::function<void()> m_onEnded;

    std::unique_ptr<MediaPlayer> m_previewPlayer;
    // The loaded preview, kept to start it again after a failure.
    std::optional<QUrl> m_previewUrl;
    double m_previewHint = 0;
    // The volume asked for last, given to every preview player made.
    std::optional<double> m_previewVolume;
    std::optional<CancellationSource> m_musicKitPoll;
    bool m_lastKnownMusicKitPlaying = false;
    // Each play() takes the next generation; only the newest may change state.
    quint64 m_generation = 0;
    // The generation that last loaded the music layer's queue.
    quint64 m_musicKitOwner = 0;
    Lifetime m_lifetime;
};

} // namespace kestro
