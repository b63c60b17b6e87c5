#pragma once

#include "services/playback/PlayerPorts.h"

namespace kestro {

class AmPlayHistoryService;
class AppleMusicAuthService;
class AppleMusicPlaybackService;

// The application's Apple Music engine as the player sees it. The capability comes from the
// authorization snapshot the engine itself reads on every play.
class AppleMusicEnginePort final : public PlayerAppleMusicEngine {
public:
    AppleMusicEnginePort(AppleMusicPlaybackService &engine, AppleMusicAuthService &auth);

    QCoro::Task<Outcome> play(AppleMusicSong song, bool restart) override;
    QCoro::Task<void> stop() override;
    void pause() override;
    void resume() override;
    void seek(double seconds) override;
    void setVolume(float volume) override;
    double currentTime() const override;
    double duration() const override;
    bool isPlaying() const override;
    AppleMusicCapability capability() const override;
    void setOnEnded(std::function<void()> onEnded) override;

private:
    AppleMusicPlaybackService *m_engine;
    AppleMusicAuthService *m_auth;
};

// The backend's play history as the player sees it.
class PlayHistoryPort final : public PlayerPlayHistory {
public:
    explicit PlayHistoryPort(AmPlayHistoryService &history);

    QCoro::Task<bool> recordPlay(qint64 trackID) override;
    QCoro::Task<bool> recordAppleMusicPlay(QString catalogID) override;

private:
    AmPlayHistoryService *m_history;
};

} // namespace kestro
