#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace kestro {

// One time slice of a track and how many comments fall into it; the seek bar's bars and the
// track pages' "hottest 30 seconds" are built from these.
struct DensityBucket {
    double start = 0;
    double end = 0;
    qint64 count = 0;
    double intensity = 0; // count / the highest count, 0 ... 1

    friend bool operator==(const DensityBucket &, const DensityBucket &) = default;

    static constexpr int maxBuckets = 80;
    static constexpr double defaultBucketSeconds = 2.0;
    static constexpr double windowSeconds = 30.0;

    // Equal-width buckets covering [0, duration): ceil(duration / bucketSeconds) of them, at
    // least 1 and at most 80. Timestamps that are negative or not finite are skipped; those at
    // or after the end count in the last bucket. Empty when the duration is not a positive
    // finite number.
    static QList<DensityBucket> buckets(const QList<double> &atSeconds, double duration,
                                        double bucketSeconds = defaultBucketSeconds);

    // The 30-second window around the earliest busiest 2-second bucket, kept inside the track;
    // nothing when no bucket holds more than one timestamp.
    static std::optional<std::pair<double, double>> hottestWindow(const QList<double> &atSeconds,
                                                                 double duration);
};

} // namespace kestro
