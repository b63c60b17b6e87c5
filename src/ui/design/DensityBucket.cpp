/*
 * Splits a duration into equal buckets, at most maxBuckets, counts timestamps into them and scales
 * each count against the busiest; hottestWindow places a window of windowSeconds around the
 * earliest busiest bucket, clamped to the duration.
 */
#include "DensityBucket.h"

#include <algorithm>
#include <cmath>

namespace kestro {

QList<DensityBucket> DensityBucket::buckets(const QList<double> &atSeconds, double duration,
                                            double bucketSeconds)
{
    // An infinite duration would make every bucket edge NaN; it is as unusable as zero.
    if (!(duration > 0) || !std::isfinite(duration))
        return {};
    // Clamped as a floating-point number first: converting a huge or NaN ratio to an integer
    // is undefined.
    const double raw = std::ceil(duration / bucketSeconds);
    // Duration 10 with bucketSeconds 3 gives raw 4, so n is 4 and width 2.5 when maxBuckets is at
    // least 4; a zero bucketSeconds gives maxBuckets, a negative or NaN one gives 1.
    const int n = raw >= 1 ? int(std::min(raw, double(maxBuckets))) : 1;
    const double width = duration / n;

    QList<DensityBucket> result(n);
    for (int i = 0; i < n; ++i) {
        result[i].start = width * i;
        result[i].end = width * (i + 1);
    }
    for (const double t : atSeconds) {
        // Negative, NaN and infinite times are skipped rather than counted.
        if (!(t >= 0) || !std::isfinite(t))
            continue;
        const double slot = std::floor(t / width);
        // A time at or past the end, such as 10 in that example, lands in the last bucket instead
        // of past it.
        const int index = slot < n - 1 ? int(slot) : n - 1;
        ++result[index].count;
    }
    qint64 highest = 0;
    for (const DensityBucket &b : result)
        highest = std::max(highest, b.count);
    if (highest < 1)
        return result;
    for (DensityBucket &b : result)
        b.intensity = double(b.count) / double(highest);
    return result;
}

std::optional<std::pair<double, double>> DensityBucket::hottestWindow(const QList<double> &atSeconds,
                                                                     double duration)
{
    const QList<DensityBucket> list = buckets(atSeconds, duration, defaultBucketSeconds);
    if (list.isEmpty())
        return std::nullopt;
    const DensityBucket *best = &list.first();
    for (const DensityBucket &b : list) {
        if (b.count > best->count)
            best = &b;
    }
    // A busiest bucket holding a single hit is no hotspot.
    if (best->count <= 1)
        return std::nullopt;
    const double middle = (best->start + best->end) / 2;
    const double s = middle - windowSeconds / 2;
    // Near the start the window is 0 to min(windowSeconds, duration); near the end, end is clamped
    // to duration and start pulled back so the window keeps its width where the duration allows.
    const double end = s >= 0 ? std::min(s + windowSeconds, duration) : std::min(windowSeconds, duration);
    const double start = std::max(end - windowSeconds, 0.0);
    return std::make_pair(start, end);
}

} // namespace kestro
