#include "services/rooms/RoomPresence.h"

#include <QList>

namespace kestro {

RoomPresence::RoomPresence(const RoomsService &rooms)
    : m_rooms(&rooms)
{
    // The lifetime is made last: the sends hang from it once it is there.
    m_sends = std::make_unique<CancellationSource>(m_lifetime.token());
}

RoomPresence::~RoomPresence() = default;

RoomPresence::Seat RoomPresence::sitDown(const QString &roomID)
{
    const Seat seat = ++m_lastSeat;
    m_seats.insert(seat, roomID);
    return seat;
}

void RoomPresence::standUp(Seat seat)
{
    m_seats.remove(seat);
}

void RoomPresence::share(Seat seat, const RoomNowPlaying &update)
{
    const auto held = m_seats.constFind(seat);
    if (held == m_seats.cend())
        return;
    queue(*held, update);
}

bool RoomPresence::isSending(const QString &roomID) const
{
    const std::shared_ptr<Line> line = m_lines.value(roomID);
    return line && line->sending;
}

std::shared_ptr<RoomPresence::Line> RoomPresence::queue(const QString &roomID, const RoomNowPlaying &update)
{
    std::shared_ptr<Line> &line = m_lines[roomID];
    if (!line)
        line = std::make_shared<Line>();
    line->next = update;
    if (!line->sending) {
        line->sending = true;
        line->settled = std::make_shared<CancellationSource>();
        detach(drain(m_rooms, roomID, line, m_sends->token()));
    }
    return line;
}

QCoro::Task<void> RoomPresence::drain(const RoomsService *rooms, QString roomID, std::shared_ptr<Line> line,
                                      CancellationToken token)
{
    // `rooms` is used only while the token holds: it is cancelled when the presence (and the
    // service that owns it) goes.
    while (line->next && !token.isCancelled()) {
        const RoomNowPlaying update = *std::exchange(line->next, std::nullopt);
        try {
            co_await rooms->updateNowPlaying(roomID, update, token);
        } catch (...) {
            // The line is best effort: the next change sends again.
        }
    }
    line->next.reset();
    line->sending = false;
    line->settled->cancel();
}

void RoomPresence::callOffSends()
{
    m_sends->cancel();
    m_sends = std::make_unique<CancellationSource>(m_lifetime.token());
    // The lines start afresh: what the called-off sends still hold never goes out.
    for (const std::shared_ptr<Line> &line : std::as_const(m_lines))
        line->next.reset();
    m_lines.clear();
}

QCoro::Task<void> RoomPresence::clearBeforeSignOut()
{
    QStringList rooms;
    for (const QString &room : std::as_const(m_seats)) {
        if (!rooms.contains(room))
            rooms.append(room);
    }
    m_seats.clear();
    if (rooms.isEmpty())
        co_return;
    const CancellationToken alive = m_lifetime.token();
    QList<std::shared_ptr<CancellationSource>> pending;
    for (const QString &room : std::as_const(rooms))
        pending.append(queue(room, RoomNowPlaying{})->settled);

    // A sign-out that hangs on an unanswered update is worse than a line left showing.
    const auto deadline = std::chrono::steady_clock::now() + m_signOutLimit;
    for (const std::shared_ptr<CancellationSource> &settled : std::as_const(pending)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (settled->isCancelled() || left <= std::chrono::milliseconds::zero())
            continue;
        try {
            co_await sleepFor(left, settled->token());
        } catch (...) {
            // Settled before the limit.
        }
        if (alive.isCancelled())
            co_return;
    }
    for (const std::shared_ptr<CancellationSource> &settled : std::as_const(pending)) {
        if (!settled->isCancelled()) {
            callOffSends();
            break;
        }
    }
}

} // namespace kestro
