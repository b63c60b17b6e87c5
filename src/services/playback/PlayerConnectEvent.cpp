#include "services/playback/PlayerConnectEvent.h"

#include <cmath>

namespace kestro {

qint64 positionMsFromSeconds(double seconds)
{
    // About 31 years: far beyond any item, well inside a 64-bit integer once in milliseconds.
    constexpr double kMaxSeconds = 1.0e9;
    if (!(seconds > 0.0))
        return 0;
    if (seconds >= kMaxSeconds)
        return qint64(kMaxSeconds * 1000.0);
    return qint64(std::trunc(seconds * 1000.0));
}

} // namespace kestro
