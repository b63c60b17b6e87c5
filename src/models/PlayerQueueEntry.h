#pragma once

#include "models/AppleMusicSong.h"
#include "models/Track.h"

namespace kestro {

// One entry of the player's mixed queue: an own track or an Apple Music song.
// A tagged value: only the payload of its kind is meaningful; the other stays default.
class PlayerQueueEntry {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(bool isKestro READ isKestro CONSTANT)
    Q_PROPERTY(kestro::Track track READ track CONSTANT)
    Q_PROPERTY(kestro::AppleMusicSong song READ song CONSTANT)

public:
    enum class Kind { Kestro = 0, AppleMusic = 1 };

    PlayerQueueEntry() = default;
    static PlayerQueueEntry kestro(Track track);
    static PlayerQueueEntry appleMusic(AppleMusicSong song);

    Kind kind() const { return m_kind; }
    bool isKestro() const { return m_kind == Kind::Kestro; }
    bool isAppleMusic() const { return m_kind == Kind::AppleMusic; }
    // The payload of the entry's kind; the other one is an empty value.
    const Track &track() const { return m_track; }
    const AppleMusicSong &song() const { return m_song; }

    // "k:<track id>" or "am:<catalog id>".
    QString id() const;

    bool operator==(const PlayerQueueEntry &) const = default;

private:
    Kind m_kind = Kind::Kestro;
    Track m_track;
    AppleMusicSong m_song;
};

size_t qHash(const PlayerQueueEntry &entry, size_t seed = 0) noexcept;

} // namespace kestro

Q_DECLARE_METATYPE(kestro::PlayerQueueEntry)
