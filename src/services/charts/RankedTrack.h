#pragma once

#include "models/Track.h"

#include <QMetaType>

namespace kestro {

// One place of the weekly chart: its 1-based rank among the tracks that could be read, and the
// track.
struct RankedTrack {
    Q_GADGET
    Q_PROPERTY(qint64 rank MEMBER rank CONSTANT)
    Q_PROPERTY(kestro::Track track MEMBER track CONSTANT)

public:
    qint64 rank = 0;
    Track track;

    bool operator==(const RankedTrack &) const = default;
};

} // namespace kestro

Q_DECLARE_METATYPE(kestro::RankedTrack)
