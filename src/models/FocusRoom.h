#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kestro {

// One card of the rooms lobby: an open public room with the seats its open sessions hold.
struct FocusRoomLobbyItem {
    QString id;
    QString title;
    std::optional<QString> description;
    QStringList genreTags;
    qint64 capacity = 0;
    // The number of open sessions when the lobby was read: always occupiedSeatIDs' length.
    qint64 occupancy = 0;
    // Each open session's seat in the backend's order; a seat held twice is listed twice.
    QStringList occupiedSeatIDs;
    QString playlistID;
    std::optional<QString> playlistTitle;
    std::optional<QString> layoutTitle;
    std::optional<QString> ownerHandle;
    // The layout's seats in layout order; empty without a layout or seats.
    QStringList seatIDs;

    bool operator==(const FocusRoomLobbyItem &) const = default;
};

// The one room a room page shows.
struct FocusRoomDetail {
    QString id;
    QString title;
    std::optional<QString> description;
    QStringList genreTags;
    qint64 capacity = 0;
    QString playlistID;
    std::optional<QString> playlistTitle;
    std::optional<QString> layoutTitle;
    std::optional<QString> ownerHandle;
    QStringList seatIDs;
    // The own track of each entry of the room's playlist, in playlist order.
    QList<qint64> trackIDs;
    bool isOpen = false;

    bool operator==(const FocusRoomDetail &) const = default;
};

// One member's open presence in a room. Only the four now-playing fields change after it is
// built (the room page's poll brings new ones).
struct RoomSession {
    qint64 id = 0;
    QString roomID;
    // The member's "profiles" row, not the auth user.
    QUuid profileID;
    QString seatID;
    QString taskTitle;
    // As stored; "focusing", "break" and "away" have labels.
    QString status;
    std::optional<QString> displayName;
    std::optional<QString> handle;
    std::optional<QString> nowPlayingTitle;
    std::optional<QString> nowPlayingArtist;
    // "kestro" or "apple_music", as the member's client wrote it.
    std::optional<QString> nowPlayingSource;
    // An image address (64 by 64 when it came from a size template).
    std::optional<QString> nowPlayingArt;

    // "集中", "休憩", "離席" for the three known statuses (exact match), any other unchanged.
    QString statusLabel() const;
    // "title · artist", or the title alone without an artist; none without a title.
    std::optional<QString> nowPlayingLine() const;

    bool operator==(const RoomSession &) const = default;
};

size_t qHash(const FocusRoomLobbyItem &item, size_t seed = 0) noexcept;
size_t qHash(const FocusRoomDetail &room, size_t seed = 0) noexcept;
size_t qHash(const RoomSession &session, size_t seed = 0) noexcept;

} // namespace kestro
