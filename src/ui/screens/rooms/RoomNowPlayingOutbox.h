#pragma once

#include "services/rooms/RoomsService.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace kestro {

class PlayerViewModel;

// Sends a member's now-playing updates for one room, one at a time: while a send is in flight a
// newer update waits and replaces any older waiting one, so the last state sent is always the
// newest and the backend never receives two in an unknown order. Sends outlive the outbox (the
// clear sent as a page goes away still arrives); they stop when `anchor` (what keeps the rooms
// service alive) is gone. Failures are dropped. Main thread only.
class RoomNowPlayingOutbox {
public:
    RoomNowPlayingOutbox(RoomsService &rooms, QString roomID, QObject *anchor = nullptr);

    void submit(const RoomNowPlaying &update);
    // A send is in flight.
    bool isSending() const { return m_state->sending; }

    // What the player holds, as the room shows it: the Apple Music item or the own track while it
    // plays (an own track's art only when it is a web address), otherwise nothing (a clear).
    static RoomNowPlaying snapshot(const PlayerViewModel &player);

private:
    struct State {
        RoomsService *rooms = nullptr;
        QString roomID;
        QPointer<QObject> anchor;
        bool anchored = false;
        bool sending = false;
        std::optional<RoomNowPlaying> next;
    };
    static QCoro::Task<void> drain(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace kestro
