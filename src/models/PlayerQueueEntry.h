#pragma once

#include "models/AppleMusicSong.h"
#include "models/MixedItem.h"
#include "models/Track.h"

namespace kestro {

// One entry of the player's mixed queue: an own track or an Apple Music song.
// A tagged value: only the payload of its kind is meaningful; the other stays default.
// Its id is "k:<track id>" or "am:<catalog id>".
class PlayerQueueEntry : public MixedItem<PlayerQueueEntry, AppleMusicSong> {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(bool isKestro READ isKestro CONSTANT)
    Q_PROPERTY(kestro::Track track READ track CONSTANT)
    Q_PROPERTY(kestro::AppleMusicSong song READ song CONSTANT)

public:
    const AppleMusicSong &song() const { return appleMusicPayload(); }
};

} // namespace kestro

Q_DECLARE_METATYPE(kestro::PlayerQueueEntry)
