/*
 * Computes retry delays: an exponential backoff capped at a limit, then spread randomly by jitter.
 */
#include "base/Backoff.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace kestro {

std::chrono::milliseconds withJitter(std::chrono::milliseconds delay, double fraction, double unit)
{
    // A zero or negative delay, or no fraction, skips jitter.
    if (delay.count() <= 0 || fraction <= 0)
        return delay;
    // A unit outside [0, 1) draws a random point instead.
    if (unit < 0 || unit >= 1)
        unit = QRandomGenerator::global()->generateDouble();
    fraction = std::min(fraction, 1.0);
    // With fraction 0.2, unit 0 gives a factor of 0.8, 0.5 gives 1.0, and near 1 gives almost 1.2.
    const double factor = 1.0 + fraction * (2.0 * unit - 1.0);
    return std::chrono::milliseconds(std::llround(double(delay.count()) * factor));
}

std::chrono::milliseconds backoffDelay(int attempt, std::chrono::milliseconds base, std::chrono::milliseconds cap,
                                       double fraction, double unit)
{
    // Attempt 3 gives 2 doublings, so a base of 500 becomes 2000; attempts of 1 or less use the
    // base unchanged.
    const int doublings = std::clamp(attempt - 1, 0, 30);
    const double raw = double(base.count()) * std::ldexp(1.0, doublings);
    const auto capped = std::chrono::milliseconds(std::llround(std::min(raw, double(cap.count()))));
    return withJitter(capped, fraction, unit);
}

} // namespace kestro
