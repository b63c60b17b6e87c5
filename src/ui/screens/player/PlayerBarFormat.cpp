#include "PlayerBarFormat.h"

#include <cmath>

namespace kestro::player {

QString formatTime(double seconds)
{
    if (!std::isfinite(seconds))
        return QStringLiteral("0:00");
    // std::round takes halves away from zero (59.5 → 60). Beyond 2^53 s no whole second is exact
    // anyway; the limit keeps the conversion to an integer defined.
    constexpr double kLargest = 9007199254740992.0;
    const double rounded = std::round(seconds);
    const qint64 s = rounded <= 0 ? 0 : static_cast<qint64>(std::min(rounded, kLargest));
    return QString::asprintf("%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
}

QString volumeSymbol(bool isMuted, float volume)
{
    if (isMuted || volume == 0.0f)
        return QStringLiteral("speaker.slash.fill");
    if (volume < 0.34f)
        return QStringLiteral("speaker.fill");
    if (volume < 0.67f)
        return QStringLiteral("speaker.wave.1.fill");
    return QStringLiteral("speaker.wave.2.fill");
}

QString muteToolTip(bool isMuted, float volume)
{
    return isMuted || volume == 0.0f ? QStringLiteral("ミュート解除") : QStringLiteral("ミュート");
}

} // namespace kestro::player
