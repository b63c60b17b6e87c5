#pragma once

#include "models/Track.h"
#include "services/playback/PlayerConnectEvent.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace kestro {

// The part of the application's player (PlayerViewModel) that playback-connect reads and drives. The service
// holds it weakly (a QPointer): once the player is gone it is treated as not attached.
class PlaybackConnectPlayer : public QObject {
    Q_OBJECT
public:
    using ConnectHook = PlayerConnectHook;
    using QObject::QObject;

    virtual std::optional<Track> currentTrack() const = 0;
    virtual QList<Track> queue() const = 0;
    virtual bool isPlaying() const = 0;
    // Seconds.
    virtual double currentTime() const = 0;
    // Kept until the media has loaded when asked before.
    virtual void seek(double seconds) = 0;
    virtual void togglePlayPause() = 0;
    // Starts `track`, handed over by another device, with `queue` as the own-track queue; a mixed
    // queue that holds the track stays in charge of next and previous. Returns once the media
    // player started (its media may still be arriving).
    virtual QCoro::Task<void> play(Track track, QList<Track> queue) = 0;
    // Pauses without reporting the pause through the hook.
    virtual void pauseForRemote() = 0;
    // The player calls the hook synchronously for each own-track start, pause and resume.
    virtual void setConnectHook(ConnectHook hook) = 0;
};

} // namespace kestro
