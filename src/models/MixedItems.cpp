#include "models/MixedFeedItem.h"


#include <algorithm>
#include <cmath>

namespace kestro {

namespace {

constexpr qsizetype kChartOnlyCount = 8;

// How many chart entries may be inserted between `ownCount` own tracks.
qsizetype chartQuota(double ratio, qsizetype ownCount, qsizetype chartCount)
{
    // Evaluated in this order on purpose: 0.3 × 7 / 0.7 is 3.0000000000000004 and 0.35 × 13 / 0.65
    // is 6.999999999999999, and the floors of exactly these values are what users see.
    const double quotient = ratio * static_cast<double>(ownCount) / (1.0 - ratio);
    // Compared in double before any integer conversion: a ratio of 1 divides by zero (+inf, which
    // allows every entry) and a NaN ratio or quotient (comparisons false) ends at the minimum.
    if (quotient >= static_cast<double>(chartCount))
        return chartCount;
    if (!(quotient >= 1.0))
        return 1;
    return static_cast<qsizetype>(std::floor(quotient));
}

} // namespace

QList<MixedFeedItem> MixedFeedItem::mix(const QList<Track> &kestro, const QList<AmChartEntry> &appleMusic,
                                        qint64 every, double ratio)
{
    QList<MixedFeedItem> result;
    if (kestro.isEmpty()) {
        const qsizetype count = std::min(appleMusic.size(), kChartOnlyCount);
        result.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            result.append(MixedFeedItem::appleMusic(appleMusic.at(i)));
        return result;
    }
    if (appleMusic.isEmpty()) {
        result.reserve(kestro.size());
        for (const Track &track : kestro)
            result.append(MixedFeedItem::kestro(track));
        return result;
    }

    const qsizetype quota = chartQuota(ratio, kestro.size(), appleMusic.size());
    result.reserve(kestro.size() + quota);
    qsizetype inserted = 0;
    qint64 run = 0;
    for (const Track &track : kestro) {
        result.append(MixedFeedItem::kestro(track));
        ++run;
        if (run >= every && inserted < quota) {
            result.append(MixedFeedItem::appleMusic(appleMusic.at(inserted)));
            ++inserted;
            run = 0;
        }
    }
    return result;
}

quint32 fnv1a32(const QByteArray &bytes)
{
    quint32 hash = 0x811C9DC5u;
    for (const char byte : bytes) {
        hash ^= static_cast<quint8>(byte);
        hash *= 0x01000193u;
    }
    return hash;
}

QList<AmChartEntry> MixedFeedItem::rotated(const QList<AmChartEntry> &entries, const QString &seed, qint64 limit)
{
    if (entries.isEmpty() || limit < 1)
        return {};
    const auto count = static_cast<quint32>(entries.size());
    const quint32 start = fnv1a32(seed.toUtf8()) % count;
    const qint64 n = std::min<qint64>(limit, entries.size());
    QList<AmChartEntry> result;
    result.reserve(n);
    for (qint64 k = 0; k < n; ++k)
        result.append(entries.at((start + static_cast<quint32>(k)) % count));
    return result;
}

} // namespace kestro
