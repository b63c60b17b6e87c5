#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "services/rooms/RoomsService.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace kestro {

// What the signed-in member shows in the rooms they sit in: the seats that room pages hold for
// them, and the now-playing line each page shares there. Updates for one room go out one at a
// time, a newer one replacing an older one still waiting, so the last one sent is always the
// newest and the backend never gets two in an unknown order; they outlive the page that shared
// them (the clear a page sends as it goes still arrives). Failures are dropped. Main thread only.
//
// The line is the member's own, written under their session: so it is cleared while that session
// still holds, in the step before the sign-out, and nothing more goes out for the seats it had.
class RoomPresence {
public:
    // 0 is no seat.
    using Seat = quint64;
    static constexpr std::chrono::milliseconds defaultSignOutLimit{5000};

    explicit RoomPresence(const RoomsService &rooms);
    ~RoomPresence();
    RoomPresence(const RoomPresence &) = delete;
    RoomPresence &operator=(const RoomPresence &) = delete;

    // A page whose user sits in `roomID`: it shares under the seat until it stands up or the
    // session ends.
    Seat sitDown(const QString &roomID);
    void standUp(Seat seat);
    bool holds(Seat seat) const { return m_seats.contains(seat); }
    // What the member plays, for the seat's room; nothing set clears the line. Dropped for a seat
    // that is no longer held.
    void share(Seat seat, const RoomNowPlaying &update);
    // An update for the room is on its way.
    bool isSending(const QString &roomID) const;

    // Before the session ends: clears the member's line in every room a page holds a seat in,
    // after what is already on its way there, and ends those seats so that nothing more goes out
    // for them. Waits at most the sign-out limit; what is still on its way then is called off,
    // so the next session sends nothing of it. Never throws.
    QCoro::Task<void> clearBeforeSignOut();
    void setSignOutLimit(std::chrono::milliseconds limit) { m_signOutLimit = limit; }

private:
    struct Line {
        bool sending = false;
        std::optional<RoomNowPlaying> next;
        // Cancelled once the sends under way have ended.
        std::shared_ptr<CancellationSource> settled;
    };

    std::shared_ptr<Line> queue(const QString &roomID, const RoomNowPlaying &update);
    void callOffSends();
    static QCoro::Task<void> drain(const RoomsService *rooms, QString roomID, std::shared_ptr<Line> line,
                                   CancellationToken token);

    const RoomsService *m_rooms;
    QHash<Seat, QString> m_seats;
    Seat m_lastSeat = 0;
    QHash<QString, std::shared_ptr<Line>> m_lines;
    std::chrono::milliseconds m_signOutLimit = defaultSignOutLimit;
    // The sends' requests; replaced when they are called off.
    std::unique_ptr<CancellationSource> m_sends;
    // Declared last: the sends end before the rest goes.
    Lifetime m_lifetime;
};

} // namespace kestro
