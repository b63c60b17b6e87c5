#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "services/rooms/RoomsService.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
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
// A session that ends without that step (the server ended it) or gives way to another account's
// ends the seats and calls off whatever of the line is still queued or on its way, and each
// update goes out only under the session of the account that shared it: nothing of the previous
// session's reaches the backend under the next one.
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

    // Takes the seat with the task (RoomsService::join). The seat is the person's, not the
    // page's: the join runs to its end on the presence, which lasts as long as the application,
    // and its answer reaches the caller also when the page that asked has gone meanwhile. Throws
    // what the join throws, and CancelledError once the presence is gone.
    QCoro::Task<void> takeSeat(QString roomID, QString seatID, QString taskTitle) const;

    // Before the session ends: clears the member's line in every room a page holds a seat in,
    // after what is already on its way there, and ends those seats so that nothing more goes out
    // for them. Waits at most the sign-out limit; what is still on its way then is called off,
    // so the next session sends nothing of it. Never throws.
    QCoro::Task<void> clearBeforeSignOut();
    void setSignOutLimit(std::chrono::milliseconds limit) { m_signOutLimit = limit; }

private:
    // An update with the account (the session's auth user) it was shared under.
    struct Pending {
        RoomNowPlaying update;
        QString account;
    };
    struct Line {
        bool sending = false;
        std::optional<Pending> next;
        // Cancelled once the sends under way have ended.
        std::shared_ptr<CancellationSource> settled;
    };

    std::shared_ptr<Line> queue(const QString &roomID, const Pending &update);
    void callOffSends();
    // The session gave way (ended, or another account's began): its seats and sends end.
    void followSession(const QString &account);
    // The auth user of the client's session now; empty while there is none.
    static QString sessionAccount(const RoomsService &rooms);
    static QCoro::Task<void> drain(const RoomsService *rooms, QString roomID, std::shared_ptr<Line> line,
                                   CancellationToken token);

    const RoomsService *m_rooms;
    QHash<Seat, QString> m_seats;
    Seat m_lastSeat = 0;
    QHash<QString, std::shared_ptr<Line>> m_lines;
    std::chrono::milliseconds m_signOutLimit = defaultSignOutLimit;
    // The sends' requests; replaced when they are called off.
    std::unique_ptr<CancellationSource> m_sends;
    // The account whose session the seats and lines are under, as last seen.
    QString m_account;
    // Where the session's changes arrive; goes before what they touch.
    QObject m_sessionWatch;
    // Declared last: the sends end before the rest goes.
    Lifetime m_lifetime;
};

} // namespace kestro
