#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QTimer;

#include <chrono>
#include <functional>
#include <memory>

namespace kestro {

// The media player the application's player drives for its own tracks: one instance per loaded
// item, created through a MediaPlayerFactory so tests can substitute a scripted one.
//
// Times are seconds as doubles. Whatever the backend reports, position() and duration() are
// finite and never negative (duration() is 0 while unknown), so callers may convert them to
// integers without checking.
class MediaPlayer : public QObject {
    Q_OBJECT

public:
    // Receives whether the seek reached its target: false when a newer seek, a new source, stop()
    // or a media failure overtook it, or when the item turned out not to be seekable.
    using SeekCompletion = std::function<void(bool finished)>;

    // The interval of progress() while playing.
    static constexpr int progressIntervalMs = 50;

    using QObject::QObject;

    // Loads a new item; pending seeks of the previous one complete unfinished.
    virtual void setSource(const QUrl &url) = 0;
    virtual QUrl source() const = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    // Stops and rewinds to 0; the item stays loaded.
    virtual void stop() = 0;

    // Seeks with zero tolerance. Negative, not-a-number and infinite targets mean 0; a target
    // past a known duration means the duration. Before the item is loaded the seek is kept and
    // applied once it is. The completion runs exactly once, never from inside seek() itself,
    // and never after the player is destroyed.
    virtual void seek(double seconds, SeekCompletion completion = {}) = 0;

    virtual double position() const = 0;
    virtual double duration() const = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isSeekable() const = 0;

    // Linear volume; values are clamped to 0…1 and not-a-number means 0.
    virtual void setVolume(double volume) = 0;
    virtual double volume() const = 0;

signals:
    // Every progressIntervalMs while playing, with the current position and duration.
    void progress(double position, double duration);
    // The item played to its end; once per arrival at the end.
    void ended();
    // The item cannot be played (unreachable, unsupported, broken); once per item.
    void failed(const QString &message);
    void playingChanged(bool playing);
    void durationChanged(double duration);

protected:
    // Runs a seek's completion a turn later: never from inside the call that decided it, and
    // never once this player is gone.
    void completeSeekLater(SeekCompletion completion, bool finished);
    // What a player says of whether it plays: progress() every progressIntervalMs while it does,
    // and playingChanged() once per change.
    void reportPlaying(bool playing);

private:
    QTimer *m_progressTimer = nullptr;
    bool m_reportedPlaying = false;
};

using MediaPlayerFactory = std::function<std::unique_ptr<MediaPlayer>()>;

// What fetching one item over HTTP may take; an item that breaks a limit fails. Zero: no limit.
struct MediaFetchLimits {
    // The fetch fails once no byte has arrived for this long.
    std::chrono::milliseconds stallTimeout{0};
    // The largest body taken, as declared by the server or as counted while it arrives.
    qint64 maxBodyBytes = 0;
};

// Creates the real player (GStreamerMediaPlayer), fetching within `limits`.
MediaPlayerFactory defaultMediaPlayerFactory(MediaFetchLimits limits = {});

// Clamps a requested time to 0…limit (limit ≤ 0 or not finite: no upper bound but still finite),
// mapping not-a-number and infinities to 0, so the result can go through an integer conversion.
double sanitizedSeconds(double seconds, double limit = 0.0);

} // namespace kestro
