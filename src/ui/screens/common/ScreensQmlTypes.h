#pragma once

#include "models/Album.h"
#include "models/AppleMusicSong.h"
#include "models/CreatorProfile.h"
#include "models/MixedFeedItem.h"
#include "models/Playlist.h"
#include "models/Track.h"
#include "services/charts/RankedTrack.h"

#include <QtQml/qqml.h>

// The value types pages read, registered for QML once: a page that imports Kestro.Screens writes
// `required property track modelData` or `property creatorProfile creator` instead of a `var`.

struct TrackQmlType {
    Q_GADGET
    QML_FOREIGN(kestro::Track)
    QML_VALUE_TYPE(track)
};

struct CreatorProfileQmlType {
    Q_GADGET
    QML_FOREIGN(kestro::CreatorProfile)
    QML_VALUE_TYPE(creatorProfile)
};

struct PlaylistQmlType {
    Q_GADGET
    QML_FOREIGN(kestro::Playlist)
    QML_VALUE_TYPE(playlist)
};

struct AlbumQmlType {
    Q_GADGET
    QML_FOREIGN(kestro::Album)
    QML_VALUE_TYPE(album)
};

struct RankedTrackQmlType {
    Q_GADGET
    QML_FOREIGN(kestro::RankedTrack)
    QML_VALUE_TYPE(rankedTrack)
};

struct MixedFeedItemQmlType {
    Q_GADGET
    QML_FOREIGN(kestro::MixedFeedItem)
    QML_VALUE_TYPE(mixedFeedItem)
};

// The Apple Music song: rows, the chart, the search results and the sheet take it typed
// (`required property appleMusicSong song`).
struct AppleMusicSongQmlType {
    Q_GADGET
    QML_FOREIGN(kestro::AppleMusicSong)
    QML_VALUE_TYPE(appleMusicSong)
};
