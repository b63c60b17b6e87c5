#pragma once

#include "models/AppleMusicSong.h"

#include <QtQml/qqml.h>

// The Apple Music song as QML knows it: rows, the chart, the search results and the sheet take it
// as a typed value (`required property appleMusicSong song`).
struct AppleMusicSongQmlType {
    Q_GADGET
    QML_FOREIGN(kestro::AppleMusicSong)
    QML_VALUE_TYPE(appleMusicSong)
};
