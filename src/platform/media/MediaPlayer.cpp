#include "platform/media/MediaPlayer.h"

#include "platform/media/GStreamerMediaPlayer.h"

#include <cmath>

namespace kestro {

namespace {
// About 31 years: far beyond any item, small enough that milliseconds fit a 64-bit integer.
constexpr double kMaxSeconds = 1.0e9;
} // namespace

MediaPlayerFactory defaultMediaPlayerFactory(MediaFetchLimits limits)
{
    return [limits] { return std::unique_ptr<MediaPlayer>(std::make_unique<GStreamerMediaPlayer>(limits)); };
}

double sanitizedSeconds(double seconds, double limit)
{
    if (!std::isfinite(seconds) || seconds <= 0.0)
        return 0.0;
    const double upper = (std::isfinite(limit) && limit > 0.0) ? std::min(limit, kMaxSeconds) : kMaxSeconds;
    return std::min(seconds, upper);
}

} // namespace kestro
