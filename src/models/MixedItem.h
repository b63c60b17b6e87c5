#pragma once

#include "models/AmChartEntry.h"
#include "models/AppleMusicSong.h"
#include "models/Track.h"

#include <QHashFunctions>
#include <QString>

#include <utility>

namespace kestro {

// The catalog id of an Apple Music payload of a mixed item.
inline const QString &appleMusicCatalogId(const AppleMusicSong &song) { return song.id; }
inline const QString &appleMusicCatalogId(const AmChartEntry &entry) { return entry.catalogId; }

// The id of a mixed item of each kind: "k:<track id>" or "am:<catalog id>".
inline QString ownTrackKey(qint64 trackId)
{
    return QStringLiteral("k:") + QString::number(trackId);
}
inline QString appleMusicKey(const QString &catalogId)
{
    return QStringLiteral("am:") + catalogId;
}

// What every "own track or Apple Music item" value shares: the kind (own tracks first), the payload
// of that kind (the other one stays default), the id "k:<track id>" or "am:<catalog id>", equality
// and a hash. `Self` is the value type built on it, which adds its Q_GADGET properties;
// `AppleMusicPayload` is its Apple Music payload, a song or a chart entry.
template <typename Self, typename AppleMusicPayload>
class MixedItem {
public:
    enum class Kind { Kestro = 0, AppleMusic = 1 };

    static Self kestro(Track track)
    {
        Self item;
        item.m_kind = Kind::Kestro;
        item.m_track = std::move(track);
        return item;
    }
    static Self appleMusic(AppleMusicPayload payload)
    {
        Self item;
        item.m_kind = Kind::AppleMusic;
        item.m_appleMusic = std::move(payload);
        return item;
    }

    Kind kind() const { return m_kind; }
    bool isKestro() const { return m_kind == Kind::Kestro; }
    bool isAppleMusic() const { return m_kind == Kind::AppleMusic; }
    const Track &track() const { return m_track; }
    const AppleMusicPayload &appleMusicPayload() const { return m_appleMusic; }

    QString id() const
    {
        return isKestro() ? ownTrackKey(m_track.id) : appleMusicKey(appleMusicCatalogId(m_appleMusic));
    }

    bool operator==(const MixedItem &) const = default;

    friend size_t qHash(const Self &item, size_t seed = 0) noexcept
    {
        const QtPrivate::QHashCombine combine;
        seed = combine(seed, static_cast<int>(item.m_kind));
        return item.isKestro() ? combine(seed, item.m_track) : combine(seed, item.m_appleMusic);
    }

private:
    Kind m_kind = Kind::Kestro;
    Track m_track;
    AppleMusicPayload m_appleMusic;
};

} // namespace kestro
