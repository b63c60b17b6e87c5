#pragma once

#include "models/Track.h"

#include <QtQml/qqml.h>

// The service's own track as the upload page's library picker takes it: a typed value
// (`required property track modelData`).
struct UploadTrackQmlType {
    Q_GADGET
    QML_FOREIGN(kestro::Track)
    QML_VALUE_TYPE(track)
};
