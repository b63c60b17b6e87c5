#pragma once

#include "models/AmChartEntry.h"
#include "models/MixedItem.h"
#include "models/Track.h"

#include <QList>

namespace kestro {

// One item of a browsing feed: an own track or an Apple Music chart entry.
// A tagged value: only the payload of its kind is meaningful; the other stays default.
// Its id is "k:<track id>" or "am:<catalog id>" (the chart position takes no part).
class MixedFeedItem : public MixedItem<MixedFeedItem, AmChartEntry> {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(bool isKestro READ isKestro CONSTANT)
    Q_PROPERTY(kestro::Track track READ track CONSTANT)
    Q_PROPERTY(kestro::AmChartEntry entry READ entry CONSTANT)

public:
    const AmChartEntry &entry() const { return appleMusicPayload(); }

    // Interleaves own tracks with chart entries: after every `every` own tracks one chart entry,
    // while a quota derived from `ratio` (the share of chart entries aimed at) lasts. Without own
    // tracks, the first 8 chart entries. A ratio of 1 or more, or one that is not a number, is
    // defined too: ratio 1 and a quotient beyond the chart count allow every entry; a negative or
    // undefined quotient allows one.
    static QList<MixedFeedItem> mix(const QList<Track> &kestro, const QList<AmChartEntry> &appleMusic,
                                    qint64 every, double ratio);

    // A window of at most `limit` entries starting at a position chosen by the seed's 32-bit
    // FNV-1a hash, wrapping around. The same seed and list always give the same window.
    static QList<AmChartEntry> rotated(const QList<AmChartEntry> &entries, const QString &seed, qint64 limit);
};

// The 32-bit FNV-1a hash of `bytes` (offset basis 0x811C9DC5, prime 0x01000193).
quint32 fnv1a32(const QByteArray &bytes);

} // namespace kestro

Q_DECLARE_METATYPE(kestro::MixedFeedItem)
