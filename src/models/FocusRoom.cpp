/*
 * Gives a room session its display text and hashes the three room types field by field, so values
 * equal under their defaulted operator== hash alike. Status labels use exact matches and leave
 * unknown statuses unchanged. The now-playing line treats empty text the same as absent text.
 */
#include "models/FocusRoom.h"

#include "models/Hashing.h"

namespace kestro {

QString RoomSession::statusLabel() const
{
    // The comparison is case-sensitive, so "Focusing" is returned unchanged.
    if (status == QLatin1String("focusing"))
        return QStringLiteral("集中");
    if (status == QLatin1String("break"))
        return QStringLiteral("休憩");
    if (status == QLatin1String("away"))
        return QStringLiteral("離席");
    return status;
}

std::optional<QString> RoomSession::nowPlayingLine() const
{
    // An empty title counts as no title, so no line is shown even when an artist is present.
    if (!nowPlayingTitle || nowPlayingTitle->isEmpty())
        return std::nullopt;
    // For example, title "Song" with artist "Band" gives "Song · Band"; an empty artist gives
    // "Song".
    if (nowPlayingArtist && !nowPlayingArtist->isEmpty())
        return *nowPlayingTitle + QStringLiteral(" · ") + *nowPlayingArtist;
    return *nowPlayingTitle;
}

// Field order here is fixed. A field added to any of these structs must be added to its hash as
// well.
size_t qHash(const FocusRoomLobbyItem &r, size_t seed) noexcept
{
    return hashing::Hasher(seed)
        .add(r.id).add(r.title).add(r.description).add(r.genreTags).add(r.capacity).add(r.occupancy)
        .add(r.occupiedSeatIDs).add(r.playlistID).add(r.playlistTitle).add(r.layoutTitle).add(r.ownerHandle)
        .add(r.seatIDs)
        .result();
}

size_t qHash(const FocusRoomDetail &r, size_t seed) noexcept
{
    return hashing::Hasher(seed)
        .add(r.id).add(r.title).add(r.description).add(r.genreTags).add(r.capacity).add(r.playlistID)
        .add(r.playlistTitle).add(r.layoutTitle).add(r.ownerHandle).add(r.seatIDs).add(r.trackIDs).add(r.isOpen)
        .result();
}

size_t qHash(const RoomSession &s, size_t seed) noexcept
{
    return hashing::Hasher(seed)
        .add(s.id).add(s.roomID).add(s.profileID).add(s.seatID).add(s.taskTitle).add(s.status)
        .add(s.displayName).add(s.handle).add(s.nowPlayingTitle).add(s.nowPlayingArtist).add(s.nowPlayingSource)
        .add(s.nowPlayingArt)
        .result();
}

} // namespace kestro
