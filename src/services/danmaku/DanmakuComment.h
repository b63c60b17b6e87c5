#pragma once

#include <QString>

namespace kestro {

// One time-stamped flying comment, on an own track or on an Apple Music song (trackID 0).
// Lists of comments use `id` as the element identity.
struct DanmakuComment {
    qint64 id = 0;
    qint64 trackID = 0;
    QString body;
    double atSeconds = 0;
    QString authorName;

    bool operator==(const DanmakuComment &) const = default;
};

// 0.0 and -0.0 hash alike, as they compare equal.
size_t qHash(const DanmakuComment &comment, size_t seed = 0) noexcept;

} // namespace kestro
