#pragma once

#include "models/AppleMusicSong.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace kestro {

// The two services the player drives besides its own media player, seen from the player's side.
// The application attaches the Apple Music engine and the play-history service through adapters
// (see PlayerViewModel::attach); tests and benchmarks attach their own.

// Records plays on the backend. Failures come back as false; the player never looks.
class PlayerPlayHistory {
public:
    virtual ~PlayerPlayHistory() = default;
    virtual QCoro::Task<bool> recordPlay(qint64 trackID) = 0;
    virtual QCoro::Task<bool> recordAppleMusicPlay(QString catalogID) = 0;
};

// Plays one Apple Music song at a time (in full or as a preview; the engine decides).
class PlayerAppleMusicEngine {
public:
    struct Outcome {
        AmEngineMode mode = AmEngineMode::Preview;
        // The call stopped the song that was playing instead of starting it (restart false only).
        bool toggledOff = false;
    };

    virtual ~PlayerAppleMusicEngine() = default;

    // Starts the song; throws when nothing can be played.
    virtual QCoro::Task<Outcome> play(AppleMusicSong song, bool restart) = 0;
    // Stops and unloads whatever plays; never fails.
    virtual QCoro::Task<void> stop() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void seek(double seconds) = 0;
    virtual void setVolume(float volume) = 0;

    virtual double currentTime() const = 0;
    virtual double duration() const = 0;
    virtual bool isPlaying() const = 0;
    // What the user's authorization allows right now.
    virtual AppleMusicCapability capability() const = 0;

    // Called on the main thread when the song has played to its end.
    virtual void setOnEnded(std::function<void()> onEnded) = 0;
};

} // namespace kestro
