#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

namespace kestro {

// What the player tells the connect side about its own track: which track, where, and whether
// it plays. Built at the moment of the report.
struct PlayerConnectEvent {
    std::optional<qint64> trackId;
    qint64 positionMs = 0;
    bool isPlaying = false;

    bool operator==(const PlayerConnectEvent &) const = default;
};

// The slot the connect side installs on the player; called synchronously on the main thread.
using PlayerConnectHook = std::function<void(const PlayerConnectEvent &)>;

// Seconds to whole milliseconds, truncated toward zero. Negative and not-a-number times count as
// 0, and times too large for the conversion are capped, so any double is safe here.
qint64 positionMsFromSeconds(double seconds);

} // namespace kestro
