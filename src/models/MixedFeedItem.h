#pragma once

#include "models/AmChartEntry.h"
#include "models/Track.h"

#include <QList>

namespace kestro {

// One item of a browsing feed: an own track or an Apple Music chart entry.
// A tagged value: only the payload of its kind is meaningful; the other stays default.
class MixedFeedItem {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(bool isKestro READ isKestro CONSTANT)
    Q_PROPERTY(kestro::Track track READ track CONSTANT)
    Q_PROPERTY(kestro::AmChartEntry entry READ entry CONSTANT)

public:
    enum class Kind { Kestro = 0, AppleMusic = 1 };

    MixedFeedItem() = default;
    static MixedFeedItem kestro(Track track);
    static MixedFeedItem appleMusic(AmChartEntry entry);

    Kind kind() const { return m_kind; }
    bool isKestro() const { return m_kind == Kind::Kestro; }
    bool isAppleMusic() const { return m_kind == Kind::AppleMusic; }
    const Track &track() const { return m_track; }
    const AmChartEntry &entry() const { return m_entry; }

    // "k:<track id>" or "am:<catalog id>" (the chart position takes no part).
    QString id() const;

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

    bool operator==(const MixedFeedItem &) const = default;

private:
    Kind m_kind = Kind::Kestro;
    Track m_track;
    AmChartEntry m_entry;
};

size_t qHash(const MixedFeedItem &item, size_t seed = 0) noexcept;

// The 32-bit FNV-1a hash of `bytes` (offset basis 0x811C9DC5, prime 0x01000193).
quint32 fnv1a32(const QByteArray &bytes);

} // namespace kestro

Q_DECLARE_METATYPE(kestro::MixedFeedItem)
