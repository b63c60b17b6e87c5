/*
 * Reads rooms, their open sessions and playlist entries through the backend client's query
 * builder, and calls four room procedures. Each read awaits a JSON array, turns its rows into the
 * file-local row structs through json::required and json::optional, and copies those into the
 * model types. lobby and room each make a second read keyed on the first one's result. Join, leave
 * and heartbeat go through callMapped, which turns every non-cancellation failure into
 * RoomsError::rpc, while updateNowPlaying sends its procedure directly. Nothing is kept between
 * calls except the client, playlists and presence pointers.
 */
#include "services/rooms/RoomsService.h"

#include "backend/BackendClient.h"
#include "backend/rest/Query.h"
#include "base/ErrorHelpers.h"
#include "base/Json.h"
#include "services/rooms/RoomPresence.h"
#include "services/rooms/RoomsError.h"

#include <QHash>
#include <QJsonArray>
#include <QUrl>

namespace kestro {

using backend::Asc;
using backend::Desc;
using backend::Nulls;
using backend::Value;

namespace {

// Table names, also given to json::objects as the label of the rows each read returns.
const QString kRooms = QStringLiteral("rooms");
const QString kRoomSessions = QStringLiteral("room_sessions");
const QString kPlaylistTracks = QStringLiteral("playlist_tracks");

// The embeds every room read asks for after its own columns.
const QString kRoomEmbeds = QStringLiteral(
    "playlist:playlists!rooms_playlist_id_fkey(title),\n"
    "layout:room_layouts!rooms_layout_id_fkey(title, layout_json),\n"
    "owner:profiles!rooms_owner_id_fkey(handle)");
// The lobby leaves out is_open because it only reads open rooms, while the room read selects it
// because it fetches a room whether open or not. Both selects end in the same embeds, so
// RoomRow::fromJson can read either.
const QString kLobbySelect = QStringLiteral("id, title, description, genre_tags, capacity, playlist_id,\n") + kRoomEmbeds;
const QString kRoomSelect = QStringLiteral("id, title, description, genre_tags, capacity, playlist_id, is_open,\n") + kRoomEmbeds;
// Only the profile is embedded, through the room_sessions_profile_id_fkey relation, giving
// SessionRow its display_name and handle.
const QString kSessionsSelect = QStringLiteral(
    "id, room_id, profile_id, seat_id, task_title, status,\n"
    "np_source, np_title, np_artist_name, np_artwork_url_template,\n"
    "profile:profiles!room_sessions_profile_id_fkey(display_name, handle)");

// An Apple Music artwork template asks for a size; members are drawn at 64 by 64.
const QString kArtworkEdge = QStringLiteral("64");

// Gives none when the embed is null or missing, and also when its object lacks the key. For
// example, a room whose owner embed is null gets no owner handle instead of failing.
std::optional<QString> embeddedText(const QJsonObject &row, const QString &embed, const QString &key)
{
    const auto object = json::optional<QJsonObject>(row, embed);
    return object ? json::optional<QString>(*object, key) : std::nullopt;
}

// The seat ids of the embedded layout's document, in array order, duplicates kept; empty when
// the layout, its document or the document's "seats" is null or missing. A seat without an id
// fails the whole reply.
QStringList seatIDs(const QJsonObject &row)
{
    const auto layout = json::optional<QJsonObject>(row, QStringLiteral("layout"));
    if (!layout)
        return {};
    const auto document = json::optional<QJsonObject>(*layout, QStringLiteral("layout_json"));
    if (!document)
        return {};
    const auto seats = json::optional<QJsonArray>(*document, QStringLiteral("seats"));
    if (!seats)
        return {};
    QStringList ids;
    ids.reserve(seats->size());
    for (const QJsonValue &seat : *seats)
        ids.append(json::required<QString>(json::element<QJsonObject>(seat, QStringLiteral("seats[]")), QStringLiteral("id")));
    return ids;
}

// A row of "rooms" as the lobby and the room read return it ("is_open" only in the latter).
struct RoomRow {
    QString id;
    QString title;
    std::optional<QString> description;
    QStringList genre_tags;
    qint64 capacity = 0;
    QString playlist_id;
    bool is_open = false;
    std::optional<QString> playlist_title;
    std::optional<QString> layout_title;
    std::optional<QString> owner_handle;
    QStringList seat_ids;

    // withOpenFlag must match the select used. The lobby passes false because kLobbySelect has no
    // is_open, so the field keeps its false default; passing true there would require a column the
    // reply lacks.
    static RoomRow fromJson(const QJsonObject &row, bool withOpenFlag)
    {
        using json::optional;
        using json::required;
        RoomRow dto;
        dto.id = required<QString>(row, QStringLiteral("id"));
        dto.title = required<QString>(row, QStringLiteral("title"));
        dto.description = optional<QString>(row, QStringLiteral("description"));
        // A null or missing genre_tags gives an empty list, and an element that is not a string
        // fails the row.
        if (const auto tags = optional<QJsonArray>(row, QStringLiteral("genre_tags"))) {
            for (const QJsonValue &tag : *tags)
                dto.genre_tags.append(json::element<QString>(tag, QStringLiteral("genre_tags[]")));
        }
        dto.capacity = required<qint64>(row, QStringLiteral("capacity"));
        dto.playlist_id = required<QString>(row, QStringLiteral("playlist_id"));
        if (withOpenFlag)
            dto.is_open = required<bool>(row, QStringLiteral("is_open"));
        // Any of the three embeds may come back null, which only leaves its field empty.
        dto.playlist_title = embeddedText(row, QStringLiteral("playlist"), QStringLiteral("title"));
        dto.layout_title = embeddedText(row, QStringLiteral("layout"), QStringLiteral("title"));
        dto.owner_handle = embeddedText(row, QStringLiteral("owner"), QStringLiteral("handle"));
        dto.seat_ids = seatIDs(row);
        return dto;
    }
};

// An open seat of "room_sessions" as the lobby reads it.
struct SessionSeat {
    QString room_id;
    QString seat_id;

    // Both fields are required, and the lobby selects only these two columns.
    static SessionSeat fromJson(const QJsonObject &row)
    {
        return SessionSeat{json::required<QString>(row, QStringLiteral("room_id")),
                           json::required<QString>(row, QStringLiteral("seat_id"))};
    }
};

// An entry of "playlist_tracks"; an Apple Music entry has no track id.
struct PlaylistEntry {
    std::optional<qint64> track_id;
    qint64 position = 0;

    static PlaylistEntry fromJson(const QJsonObject &row)
    {
        // track_id may be null; position may not.
        return PlaylistEntry{json::optional<qint64>(row, QStringLiteral("track_id")),
                             json::required<qint64>(row, QStringLiteral("position"))};
    }
};

// The artwork of a member's now-playing line: a size template made 64 by 64 (left as stored
// when the result is no address); an empty template stays empty.
std::optional<QString> artworkURL(const std::optional<QString> &templateText)
{
    // None stays none, and an empty template stays empty without parsing. Every "{w}" and "{h}"
    // becomes 64, so "art/{w}x{h}bb.jpg" becomes "art/64x64bb.jpg".
    if (!templateText)
        return std::nullopt;
    if (templateText->isEmpty())
        return QString();
    QString replaced = *templateText;
    replaced.replace(QStringLiteral("{w}"), kArtworkEdge).replace(QStringLiteral("{h}"), kArtworkEdge);
    // Parsed in strict mode. A valid result comes back in its encoded form, percent-escapes
    // included; an invalid one falls back to the stored template rather than the replaced text.
    const QUrl url(replaced, QUrl::StrictMode);
    if (!url.isValid())
        return *templateText;
    return QString::fromUtf8(url.toEncoded());
}

// A row of "room_sessions" as the sessions read returns it.
struct SessionRow {
    RoomSession session;

    static SessionRow fromJson(const QJsonObject &row)
    {
        using json::optional;
        using json::required;
        RoomSession s;
        s.id = required<qint64>(row, QStringLiteral("id"));
        s.roomID = required<QString>(row, QStringLiteral("room_id"));
        // profile_id must parse as a QUuid. The id, room, seat, task and status are required,
        // while the now-playing columns are not.
        s.profileID = required<QUuid>(row, QStringLiteral("profile_id"));
        s.seatID = required<QString>(row, QStringLiteral("seat_id"));
        s.taskTitle = required<QString>(row, QStringLiteral("task_title"));
        s.status = required<QString>(row, QStringLiteral("status"));
        s.nowPlayingSource = optional<QString>(row, QStringLiteral("np_source"));
        s.nowPlayingTitle = optional<QString>(row, QStringLiteral("np_title"));
        s.nowPlayingArtist = optional<QString>(row, QStringLiteral("np_artist_name"));
        s.nowPlayingArt = artworkURL(optional<QString>(row, QStringLiteral("np_artwork_url_template")));
        // Name and handle come from the same profile embed, so a null embed leaves both as none.
        s.displayName = embeddedText(row, QStringLiteral("profile"), QStringLiteral("display_name"));
        s.handle = embeddedText(row, QStringLiteral("profile"), QStringLiteral("handle"));
        return SessionRow{s};
    }
};

// The four procedures' argument records; absent values are left out, never sent as null.
struct JoinParams {
    QString p_room_id;
    QString p_seat_id;
    QString p_task_title;
    // join sets only the first three fields, so every join sends this default preset.
    QString p_avatar_preset = QStringLiteral("pixel-1");

    QJsonObject toJson() const
    {
        QJsonObject object;
        json::put(object, QStringLiteral("p_room_id"), p_room_id);
        json::put(object, QStringLiteral("p_seat_id"), p_seat_id);
        json::put(object, QStringLiteral("p_task_title"), p_task_title);
        json::put(object, QStringLiteral("p_avatar_preset"), p_avatar_preset);
        return object;
    }
};

struct LeaveParams {
    QString p_room_id;

    QJsonObject toJson() const
    {
        QJsonObject object;
        json::put(object, QStringLiteral("p_room_id"), p_room_id);
        return object;
    }
};

struct HeartbeatParams {
    QString p_room_id;
    std::optional<QString> p_status;

    QJsonObject toJson() const
    {
        QJsonObject object;
        json::put(object, QStringLiteral("p_room_id"), p_room_id);
        // With the status as none, the record holds only p_room_id.
        json::putOptional(object, QStringLiteral("p_status"), p_status);
        return object;
    }
};

struct NowPlayingParams {
    QString p_room_id;
    RoomNowPlaying values;

    QJsonObject toJson() const
    {
        QJsonObject object;
        // Each now-playing value is written only when set; with all six unset, only p_room_id goes
        // out.
        json::put(object, QStringLiteral("p_room_id"), p_room_id);
        json::putOptional(object, QStringLiteral("p_source"), values.source);
        json::putOptional(object, QStringLiteral("p_kestro_track_id"), values.trackID);
        json::putOptional(object, QStringLiteral("p_am_catalog_id"), values.amCatalogID);
        json::putOptional(object, QStringLiteral("p_title"), values.title);
        json::putOptional(object, QStringLiteral("p_artist_name"), values.artistName);
        json::putOptional(object, QStringLiteral("p_artwork_url_template"), values.artworkURLTemplate);
        return object;
    }
};

} // namespace

// m_presence is built last, from *this. Members initialize in declaration order, so m_client and
// m_playlists are already set when RoomPresence receives the service. Declaring m_presence above
// them in the header would hand it a service whose pointers are not yet set.
RoomsService::RoomsService(backend::BackendClient &client, PlaylistsService &playlists)
    : m_client(&client)
    , m_playlists(&playlists)
    , m_presence(std::make_unique<RoomPresence>(*this))
{
}

// Defaulted here rather than in the header because the unique_ptr's deleter needs RoomPresence to
// be complete, and this file includes its header.
RoomsService::~RoomsService() = default;

// Reads only open, public rooms, newest created_at first with null dates last, at most limit rows.
// Both reads share the token, so cancelling stops whichever one is pending.
QCoro::Task<QList<FocusRoomLobbyItem>> RoomsService::lobby(qint64 limit, CancellationToken token) const
{
    auto readingRooms = m_client->from(kRooms)
                            .select(kLobbySelect)
                            .eq(QStringLiteral("is_open"), true)
                            .eq(QStringLiteral("visibility"), QStringLiteral("public"))
                            .order(QStringLiteral("created_at"), Desc, Nulls::Last)
                            .limit(limit)
                            .execute(token);
    const QJsonArray roomRows = co_await std::move(readingRooms);
    QList<RoomRow> rooms;
    QList<Value> roomIDs;
    for (const QJsonObject &row : json::objects(roomRows, kRooms)) {
        rooms.append(RoomRow::fromJson(row, false));
        // Room ids are collected as backend values for the in filter of the second read, in the
        // rooms' read order.
        roomIDs.append(rooms.last().id);
    }
    // With no rooms there is no second read, so an in filter with an empty list is never sent.
    if (rooms.isEmpty())
        co_return {};

    // Only sessions with no left_at count as holding a seat.
    auto readingSeats = m_client->from(kRoomSessions)
                            .select(QStringLiteral("room_id, seat_id"))
                            .in(QStringLiteral("room_id"), roomIDs)
                            .is(QStringLiteral("left_at"), nullptr)
                            .execute(token);
    const QJsonArray seatRows = co_await std::move(readingSeats);
    QHash<QString, QStringList> occupied;
    for (const QJsonObject &row : json::objects(seatRows, kRoomSessions)) {
        const SessionSeat seat = SessionSeat::fromJson(row);
        // Seats are grouped by room id in reply order. For example, rows (A, s1) and (A, s2) give
        // room A the list [s1, s2].
        occupied[seat.room_id].append(seat.seat_id);
    }

    QList<FocusRoomLobbyItem> items;
    items.reserve(rooms.size());
    // Items keep the rooms' read order, newest first.
    for (const RoomRow &row : std::as_const(rooms)) {
        FocusRoomLobbyItem item;
        item.id = row.id;
        item.title = row.title;
        item.description = row.description;
        item.genreTags = row.genre_tags;
        item.capacity = row.capacity;
        // value() gives an empty list for a room with no open session, so its occupancy is 0.
        // Occupancy counts list entries, duplicates included.
        item.occupiedSeatIDs = occupied.value(row.id);
        item.occupancy = item.occupiedSeatIDs.size();
        item.playlistID = row.playlist_id;
        item.playlistTitle = row.playlist_title;
        item.layoutTitle = row.layout_title;
        item.ownerHandle = row.owner_handle;
        item.seatIDs = row.seat_ids;
        items.append(item);
    }
    co_return items;
}

QCoro::Task<FocusRoomDetail> RoomsService::room(QString id, CancellationToken token) const
{
    // Filters only on id, so closed and private rooms are found too; limit(1) keeps at most one
    // row.
    auto readingRoom = m_client->from(kRooms).select(kRoomSelect).eq(QStringLiteral("id"), id).limit(1).execute(token);
    const QJsonArray roomRows = co_await std::move(readingRoom);
    const QList<QJsonObject> objects = json::objects(roomRows, kRooms);
    // Throws before the playlist is read, so a missing room costs one request.
    if (objects.isEmpty())
        throw RoomsError::notFound();
    const RoomRow row = RoomRow::fromJson(objects.first(), true);

    // Reads the entries of the room's playlist by ascending position, and that order carries into
    // trackIDs.
    auto readingEntries = m_client->from(kPlaylistTracks)
                              .select(QStringLiteral("track_id, position"))
                              .eq(QStringLiteral("playlist_id"), row.playlist_id)
                              .order(QStringLiteral("position"), Asc, Nulls::Last)
                              .execute(token);
    const QJsonArray entryRows = co_await std::move(readingEntries);

    FocusRoomDetail room;
    room.id = row.id;
    room.title = row.title;
    room.description = row.description;
    room.genreTags = row.genre_tags;
    room.capacity = row.capacity;
    room.playlistID = row.playlist_id;
    room.playlistTitle = row.playlist_title;
    room.layoutTitle = row.layout_title;
    room.ownerHandle = row.owner_handle;
    room.seatIDs = row.seat_ids;
    room.isOpen = row.is_open;
    // A playlist may mix in Apple Music songs, whose entries carry no track id: the room still
    // loads, with the own tracks alone.
    for (const QJsonObject &entryRow : json::objects(entryRows, kPlaylistTracks)) {
        if (const PlaylistEntry entry = PlaylistEntry::fromJson(entryRow); entry.track_id)
            room.trackIDs.append(*entry.track_id);
    }
    co_return room;
}

// Reads only open sessions, earliest joined first, with null join times last.
QCoro::Task<QList<RoomSession>> RoomsService::sessions(QString roomID, CancellationToken token) const
{
    auto reading = m_client->from(kRoomSessions)
                       .select(kSessionsSelect)
                       .eq(QStringLiteral("room_id"), roomID)
                       .is(QStringLiteral("left_at"), nullptr)
                       .order(QStringLiteral("joined_at"), Asc, Nulls::Last)
                       .execute(token);
    const QJsonArray rows = co_await std::move(reading);
    QList<RoomSession> sessions;
    for (const QJsonObject &row : json::objects(rows, kRoomSessions))
        sessions.append(SessionRow::fromJson(row).session);
    co_return sessions;
}

QCoro::Task<void> RoomsService::join(QString roomID, QString seatID, QString taskTitle, CancellationToken token) const
{
    // Whitespace-only text such as "  " throws before any request is made. Otherwise the trimmed
    // text, not the original, is what gets sent.
    const QString trimmed = taskTitle.trimmed();
    if (trimmed.isEmpty())
        throw RoomsError::taskRequired();
    const JoinParams params{std::move(roomID), std::move(seatID), trimmed};
    // Refusals reach the caller as RoomsError::rpc through callMapped.
    co_await callMapped(QStringLiteral("join_room"), params.toJson(), std::move(token));
}

QCoro::Task<void> RoomsService::leave(QString roomID, CancellationToken token) const
{
    const LeaveParams params{std::move(roomID)};
    co_await callMapped(QStringLiteral("leave_room"), params.toJson(), std::move(token));
}

QCoro::Task<void> RoomsService::heartbeat(QString roomID, std::optional<QString> status, CancellationToken token) const
{
    const HeartbeatParams params{std::move(roomID), std::move(status)};
    co_await callMapped(QStringLiteral("heartbeat_room"), params.toJson(), std::move(token));
}

QCoro::Task<void> RoomsService::updateNowPlaying(QString roomID, RoomNowPlaying nowPlaying, CancellationToken token) const
{
    const NowPlayingParams params{std::move(roomID), std::move(nowPlaying)};
    // Calls the client directly rather than through callMapped, so its failures, cancellation
    // included, reach the caller exactly as the client raised them.
    auto calling = m_client->rpc(QStringLiteral("update_room_now_playing"), params.toJson()).send(token);
    co_await std::move(calling);
}

QCoro::Task<void> RoomsService::callMapped(QString procedure, QJsonObject arguments, CancellationToken token) const
{
    // The token is moved into send; nothing after this line uses it.
    auto calling = m_client->rpc(procedure, arguments).send(std::move(token));
    // Capturing the failure lets it be tested for cancellation before deciding whether to map it.
    std::exception_ptr failure;
    try {
        co_await std::move(calling);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // Cancellation passes through unchanged, so callers can tell it apart from a refused
    // procedure.
    if (isCancellationError(failure))
        std::rethrow_exception(failure);
    // Rethrown only so it can be caught as std::exception. A failure of any other type leaves this
    // block unchanged rather than becoming a RoomsError.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        throw RoomsError::rpc(rpcErrorMessage(error));
    }
}

// Matching is by substring on the lowered description. For example, "ERROR: Room_Full" lowers to
// "error: room_full" and gets room_full's message.
QString RoomsService::rpcErrorMessage(const std::exception &error)
{
    // Tested in this order, so a text holding several codes gets the first one's message.
    static const std::pair<QLatin1String, const char *> codes[] = {
        {QLatin1String("seat_taken"), "その座席は埋まっています"},
        {QLatin1String("room_full"), "ルームが満席です"},
        {QLatin1String("banned"), "このルームへの入室が制限されています"},
        {QLatin1String("ng_word"), "利用できない語句が含まれています"},
    };
    // The text to search comes from errorDescription, whatever the exception's type.
    const QString description = errorDescription(error);
    const QString lowered = description.toLower();
    for (const auto &[code, message] : codes) {
        if (lowered.contains(code))
            return QString::fromUtf8(message);
    }
    // When no code matched, the description is returned in its original letter case.
    return description;
}

} // namespace kestro
