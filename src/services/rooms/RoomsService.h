#pragma once

#include "base/Cancellation.h"
#include "models/FocusRoom.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace kestro {

namespace backend {
class BackendClient;
}

class PlaylistsService;
class RoomPresence;

// What a member plays, as the now-playing procedure takes it. Every value is optional; one with
// nothing set clears the member's line.
struct RoomNowPlaying {
    // "kestro" for an own track, "apple_music" for an Apple Music song.
    std::optional<QString> source;
    std::optional<qint64> trackID;
    std::optional<QString> amCatalogID;
    std::optional<QString> title;
    std::optional<QString> artistName;
    // An image address, or an Apple Music template with "{w}" and "{h}".
    std::optional<QString> artworkURLTemplate;

    bool operator==(const RoomNowPlaying &) const = default;
};

// The focus rooms' one gateway to the backend: the lobby, one room, its open sessions, and the
// four room procedures (join, leave, heartbeat, now playing). Rooms and layouts are made outside
// the app and only read here. The reads and procedures keep no state and cache nothing, so they
// may overlap freely; the client and the playlists service must outlive every operation. The
// member's presence (the seats room pages hold and the now-playing line they share) lives beside
// them, as long as the service.
class RoomsService {
public:
    RoomsService(backend::BackendClient &client, PlaylistsService &playlists);
    ~RoomsService();
    RoomsService(const RoomsService &) = delete;
    RoomsService &operator=(const RoomsService &) = delete;

    backend::BackendClient &client() const { return *m_client; }
    // Never called here: the room page reaches a room's background music through it.
    PlaylistsService &playlists() const { return *m_playlists; }
    RoomPresence &presence() const { return *m_presence; }

    // Open public rooms, newest first, with the seats their open sessions hold: two requests
    // whatever the number of rooms (one when there is none).
    QCoro::Task<QList<FocusRoomLobbyItem>> lobby(qint64 limit, CancellationToken token = {}) const;
    // One room by id, open or not, public or not, with the own-track ids of its playlist in
    // order (the playlist's Apple Music entries have none and are left out).
    // RoomsError::notFound() when no room has the id.
    QCoro::Task<FocusRoomDetail> room(QString id, CancellationToken token = {}) const;
    // The room's open sessions, earliest joined first, with each member's name and handle.
    QCoro::Task<QList<RoomSession>> sessions(QString roomID, CancellationToken token = {}) const;

    // Takes the seat with the task (trimmed; a blank one is RoomsError::taskRequired() and sends
    // nothing). Refusals and failures come as RoomsError::rpc() with the mapped message.
    QCoro::Task<void> join(QString roomID, QString seatID, QString taskTitle, CancellationToken token = {}) const;
    QCoro::Task<void> leave(QString roomID, CancellationToken token = {}) const;
    // Keeps the caller's open session alive; the status is sent only when given.
    QCoro::Task<void> heartbeat(QString roomID, std::optional<QString> status = std::nullopt,
                                CancellationToken token = {}) const;
    // Shares what the caller plays, or clears it (nothing set). Failures are the backend
    // client's own, unmapped.
    QCoro::Task<void> updateNowPlaying(QString roomID, RoomNowPlaying nowPlaying, CancellationToken token = {}) const;

    // The text a failed join, leave or heartbeat shows: the Japanese text of the first room code
    // its description holds ("seat_taken", "room_full", "banned", "ng_word", in any letter case),
    // else the description itself.
    static QString rpcErrorMessage(const std::exception &error);

private:
    QCoro::Task<void> callMapped(QString procedure, QJsonObject arguments, CancellationToken token) const;

    backend::BackendClient *m_client;
    PlaylistsService *m_playlists;
    std::unique_ptr<RoomPresence> m_presence;
};

} // namespace kestro
