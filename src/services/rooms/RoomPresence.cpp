#include "services/rooms/RoomPresence.h"

#include "backend/BackendClient.h"
#include "backend/auth/AuthClient.h"

#include <QList>

namespace kestro {

RoomPresence::RoomPresence(const RoomsService &rooms)
    : m_rooms(&rooms)
{
    // The lifetime is made last: the sends hang from it once it is there.
    m_sends = std::make_unique<CancellationSource>(m_lifetime.token());
    m_account = sessionAccount(rooms);
    QObject::connect(&rooms.client().auth(), &backend::AuthClient::authStateChanged, &m_sessionWatch,
                     [this](backend::AuthClient::Event event, const backend::Session &session) {
                         if (event == backend::AuthClient::Event::SignedOut)
                             followSession(QString());
                         else
                             followSession(session.user.id);
                     });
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

QString RoomPresence::sessionAccount(const RoomsService &rooms)
{
    const std::optional<backend::Session> &session = rooms.client().auth().currentSession();
    return session ? session->user.id : QString();
}

void RoomPresence::followSession(const QString &account)
{
    if (account == m_account)
        return;
    m_account = account;
    // No step before the sign-out ran (or it is over): the member's seats went with the session,
    // and what it had queued, or still has on its way, is no longer theirs to send. A request on
    // its way could otherwise be sent again with the next session's token.
    m_seats.clear();
    callOffSends();
}

void RoomPresence::share(Seat seat, const RoomNowPlaying &update)
{
    const auto held = m_seats.constFind(seat);
    if (held == m_seats.cend())
        return;
    // Without a session there is nobody to share it as.
    const QString account = sessionAccount(*m_rooms);
    if (account.isEmpty())
        return;
    queue(*held, Pending{update, account});
}

bool RoomPresence::isSending(const QString &roomID) const
{
    const std::shared_ptr<Line> line = m_lines.value(roomID);
    return line && line->sending;
}

QCoro::Task<void> RoomPresence::takeSeat(QString roomID, QString seatID, QString taskTitle) const
{
    co_await m_lifetime(m_rooms->join(std::move(roomID), std::move(seatID), std::move(taskTitle)));
}

std::shared_ptr<RoomPresence::Line> RoomPresence::queue(const QString &roomID, const Pending &update)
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
        const Pending pending = *std::exchange(line->next, std::nullopt);
        // Shared under a session that is over: it goes nowhere, least of all under the next one.
        if (pending.account != sessionAccount(*rooms))
            continue;
        try {
            co_await rooms->updateNowPlaying(roomID, pending.update, token);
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
    const QString account = sessionAccount(*m_rooms);
    if (rooms.isEmpty() || account.isEmpty())
        co_return;
    const CancellationToken alive = m_lifetime.token();
    QList<std::shared_ptr<CancellationSource>> pending;
    for (const QString &room : std::as_const(rooms))
        pending.append(queue(room, Pending{RoomNowPlaying{}, account})->settled);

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
