/*
 * Supplies the default player factory, the seek-completion and progress reporting every
 * MediaPlayer subclass shares, and the clamp applied to requested times.
 */
#include "platform/media/MediaPlayer.h"

#include "platform/media/GStreamerMediaPlayer.h"

#include <QTimer>

#include <cmath>

namespace kestro {

namespace {
// About 31 years: far beyond any item, small enough that milliseconds fit a 64-bit integer.
constexpr double kMaxSeconds = 1.0e9;
} // namespace

MediaPlayerFactory defaultMediaPlayerFactory(MediaFetchLimits limits)
{
    // Each call of the factory builds a new player with the limits it captured by value.
    return [limits] { return std::unique_ptr<MediaPlayer>(std::make_unique<GStreamerMediaPlayer>(limits)); };
}

void MediaPlayer::completeSeekLater(SeekCompletion completion, bool finished)
{
    if (!completion)
        return;
    // With the player as context object, Qt drops the queued call if the player is destroyed
    // first, and the zero delay defers it past the current call.
    QTimer::singleShot(0, this, [completion = std::move(completion), finished] { completion(finished); });
}

void MediaPlayer::reportPlaying(bool playing)
{
    // The timer is created on the first report of playing, so by the next check it exists whenever
    // playing is true.
    if (playing && !m_progressTimer) {
        m_progressTimer = new QTimer(this);
        m_progressTimer->setInterval(progressIntervalMs);
        m_progressTimer->setTimerType(Qt::PreciseTimer);
        connect(m_progressTimer, &QTimer::timeout, this, [this] { emit progress(position(), duration()); });
    }
    if (playing && !m_progressTimer->isActive())
        m_progressTimer->start();
    else if (!playing && m_progressTimer)
        m_progressTimer->stop();
    if (playing != m_reportedPlaying) {
        m_reportedPlaying = playing;
        emit playingChanged(playing);
    }
}

double sanitizedSeconds(double seconds, double limit)
{
    if (!std::isfinite(seconds) || seconds <= 0.0)
        return 0.0;
    const double upper = (std::isfinite(limit) && limit > 0.0) ? std::min(limit, kMaxSeconds) : kMaxSeconds;
    // Example: 120 s with limit 90 gives 90; with limit 0 it stays 120; 5e9 gives 1e9.
    return std::min(seconds, upper);
}

} // namespace kestro
