/*
 * Implements the procedures the local backend answers by name: recording a play, and the room
 * procedures that seat, keep alive, update and remove a member's session in "room_sessions". Each
 * procedure is a closure over the backend that first checks its argument names, answering a
 * mismatch with a 404 PGRST202, then acts for the caller, finding rows through the tables' hash
 * indexes and writing through LocalTables insert and update. Refusals come back as 400 P0001
 * errors with a short reason, and values bound for a column are checked with checkValues before
 * anything is written. The room procedures share one rule: before they read sessions, those whose
 * last_seen_at is more than 90 s old are closed, and installProcedures runs the same closing
 * before any access to that table.
 */
#include "localbackend/Procedures.h"

#include "localbackend/LocalBackend.h"
#include "localbackend/LocalTablesData.h"

#include <QDateTime>
#include <QJsonArray>

namespace kestro::localbackend {

namespace {

using Procedure = std::function<Reply(const QJsonObject &args, const RecordedRequest &)>;

// Builds the 404 answer for arguments that match no function, naming the function and the given
// argument names; for example, record_play called with {"x": 1} reads "Could not find the function
// public.record_play(x) in the schema cache".
Reply missingArgument(const QString &name, const QJsonObject &args)
{
    const QStringList keys = args.keys();
    return Reply::json(QJsonObject{{QStringLiteral("code"), QStringLiteral("PGRST202")},
                                   {QStringLiteral("message"), QStringLiteral("Could not find the function public.%1(%2) in the schema cache")
                                                                   .arg(name, keys.join(QStringLiteral(", ")))},
                                   {QStringLiteral("details"), QJsonValue()},
                                   {QStringLiteral("hint"), QJsonValue()}},
                       404);
}

// The current UTC time as ISO 8601 text with milliseconds, the one form these procedures write
// into their time columns.
QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// record_play: a numeric p_track_id is required; an anonymous caller or a track it may not read
// gets false. Otherwise the procedure inserts a play_history row, raises the track's play_count by
// one and answers true.
Procedure recordPlay(LocalBackend &backend)
{
    return [&backend](const QJsonObject &args, const RecordedRequest &request) {
        const QJsonValue trackId = args.value(QStringLiteral("p_track_id"));
        // Only a JSON number counts as the track id: "5" as text gives the 404 for a missing
        // argument, not false.
        if (!trackId.isDouble())
            return missingArgument(QStringLiteral("record_play"), args);
        if (request.userId.isEmpty())
            return Reply::json(false);
        LocalTables &tables = backend.tables();
        LocalTables::Data::Table *tracks = tables.data().table(QStringLiteral("tracks"));
        // The lookup goes through the id hash index keyed by valueKey, so 5 and 5.0 find the same
        // track; without a tracks table the list is empty and the call answers false.
        const QList<qint64> found = tracks ? tracks->hashIndex(QStringLiteral("id")).value(detail::valueKey(trackId)) : QList<qint64>();
        // A track the caller may not read is answered as one that does not exist: a play of
        // someone's private track neither counts nor tells that it is there.
        if (found.isEmpty() || !tables.data().canRead(*tracks, tracks->rows.at(found.first()), tables.data().caller(request.userId)))
            return Reply::json(false);
        // A copy of the track, read before the insert, gives the play_count that the update below
        // adds to.
        const QJsonObject track = tracks->rows.at(found.first());
        tables.insert(QStringLiteral("play_history"), QJsonObject{{QStringLiteral("user_id"), request.userId},
                                                                  {QStringLiteral("source"), QStringLiteral("kestro")},
                                                                  {QStringLiteral("track_id"), trackId},
                                                                  {QStringLiteral("played_at"), now()}});
        // A missing or non-numeric play_count reads as 0, so the first play writes 1.
        tables.update(QStringLiteral("tracks"), QStringLiteral("id"), trackId,
                      QJsonObject{{QStringLiteral("play_count"), track.value(QStringLiteral("play_count")).toInteger() + 1}});
        return Reply::json(true);
    };
}

// record_am_play: a string p_am_catalog_id is required, and no catalog table is checked, so every
// signed-in call inserts a play_history row with source "apple_music" and answers true.
Procedure recordAppleMusicPlay(LocalBackend &backend)
{
    return [&backend](const QJsonObject &args, const RecordedRequest &request) {
        const QJsonValue catalogId = args.value(QStringLiteral("p_am_catalog_id"));
        if (!catalogId.isString())
            return missingArgument(QStringLiteral("record_am_play"), args);
        // An anonymous call answers false rather than an error, as record_play does.
        if (request.userId.isEmpty())
            return Reply::json(false);
        backend.tables().insert(QStringLiteral("play_history"), QJsonObject{{QStringLiteral("user_id"), request.userId},
                                                                            {QStringLiteral("source"), QStringLiteral("apple_music")},
                                                                            {QStringLiteral("am_catalog_id"), catalogId},
                                                                            {QStringLiteral("played_at"), now()}});
        return Reply::json(true);
    };
}

// The errors a procedure raises: PostgREST answers a RAISE EXCEPTION with 400 P0001 and the
// raised text as the message.
Reply raised(const QString &message)
{
    // Same answer shape as missingArgument and refusedValues: details and hint are JSON null.
    return Reply::json(QJsonObject{{QStringLiteral("code"), QStringLiteral("P0001")},
                                   {QStringLiteral("message"), message},
                                   {QStringLiteral("details"), QJsonValue()},
                                   {QStringLiteral("hint"), QJsonValue()}},
                       400);
}

// As the database refuses an argument its column's type does not take: the row (or the change)
// a procedure is about to write from its arguments, checked first; none when it may be written.
std::optional<Reply> refusedValues(LocalBackend &backend, const QString &table, QJsonObject &row)
{
    const LocalTables::Data &data = backend.tables().data();
    const LocalTables::Data::Table *t = data.table(table);
    // Without such a table no check runs and the row passes. checkValues may rewrite values into
    // their stored form, which is why `row` is taken by reference and the caller then writes the
    // converted row.
    const auto fault = t ? data.checkValues(*t, row) : std::nullopt;
    if (!fault)
        return std::nullopt;
    return Reply::json(QJsonObject{{QStringLiteral("code"), fault->code},
                                   {QStringLiteral("message"), fault->message},
                                   {QStringLiteral("details"), QJsonValue()},
                                   {QStringLiteral("hint"), QJsonValue()}},
                       400);
}

// PostgREST finds a function by its argument names: every required one given, nothing unknown.
bool matchesSignature(const QJsonObject &args, const QStringList &required, const QStringList &optional)
{
    // Every required name must be present; one missing fails the match.
    for (const QString &key : required) {
        if (!args.contains(key))
            return false;
    }
    // Every given name must be required or optional: join_room with all its required names plus
    // "p_x" still fails.
    for (auto it = args.constBegin(); it != args.constEnd(); ++it) {
        if (!required.contains(it.key()) && !optional.contains(it.key()))
            return false;
    }
    return true;
}

// The table all room procedures read and write.
const QString kRoomSessions = QStringLiteral("room_sessions");

// A member's client beats every 30 s; three missed beats and the session is over.
constexpr qint64 kSessionLapseMs = 90 * 1000;

// Closes the open sessions whose last sign of presence is older than the lapse, so no read and
// no procedure counts a member who went away without leaving.
void closeLapsedSessions(LocalBackend &backend)
{
    // With no sessions table there is nothing to close.
    LocalTables::Data::Table *sessions = backend.tables().data().table(kRoomSessions);
    if (!sessions)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Ids are collected first and closed after the walk, so no write happens while the loop
    // iterates sessions->rows.
    QList<QJsonValue> lapsed;
    for (const auto &[rid, row] : sessions->rows) {
        // Only sessions with left_at null or absent are open; closed ones are skipped.
        if (const QJsonValue left = row.value(QStringLiteral("left_at")); !left.isNull() && !left.isUndefined())
            continue;
        // A last_seen_at that timestampMs cannot read never lapses. Example: seen 90 000 ms ago is
        // still open (the test is strictly greater), 90 001 ms ago is closed.
        const std::optional<qint64> seen = detail::timestampMs(row.value(QStringLiteral("last_seen_at")).toString());
        if (seen && now - *seen > kSessionLapseMs)
            lapsed.append(row.value(QStringLiteral("id")));
    }
    // One timestamp serves every session closed in this pass.
    const QString at = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    for (const QJsonValue &id : std::as_const(lapsed))
        backend.tables().update(kRoomSessions, QStringLiteral("id"), id, QJsonObject{{QStringLiteral("left_at"), at}});
}

// The room procedures act for the caller's profile: the first "profiles" row of the signed-in user.
QString callerProfile(LocalBackend &backend, const RecordedRequest &request)
{
    // Empty text when the caller has no profile (or is anonymous); every room procedure answers
    // that with not_authenticated.
    const detail::Caller caller = backend.tables().data().caller(request.userId);
    return caller.profileIds.isEmpty() ? QString() : *caller.profileIds.constBegin();
}

// The open sessions of `room`, or only the caller's among them when `profile` is given: rids.
QList<qint64> openSessions(LocalBackend &backend, const QJsonValue &room, const QString &profile = {})
{
    // Lapsed sessions are closed first, so one that timed out is never returned as open.
    closeLapsedSessions(backend);
    LocalTables::Data::Table *sessions = backend.tables().data().table(kRoomSessions);
    if (!sessions)
        return {};
    QList<qint64> found;
    // Candidates come from the room_id hash index under valueKey, so the room id matches as the
    // index keys it, not as raw text.
    for (qint64 rid : sessions->hashIndex(QStringLiteral("room_id")).value(detail::valueKey(room))) {
        const QJsonObject &row = sessions->rows.at(rid);
        if (const QJsonValue left = row.value(QStringLiteral("left_at")); !left.isNull() && !left.isUndefined())
            continue;
        // With `profile` given, only that member's sessions remain; empty `profile` keeps every
        // open session of the room.
        if (!profile.isEmpty() && detail::valueKey(row.value(QStringLiteral("profile_id"))) != profile)
            continue;
        found.append(rid);
    }
    return found;
}

// Writes `patch` into the given session rows.
void patchSessions(LocalBackend &backend, const QList<qint64> &rids, const QJsonObject &patch)
{
    // Each rid is turned back into its id and written through LocalTables::update, so the change
    // persists and signals, unlike Table::replace. The rids must come from this table, as rows.at
    // throws for an unknown one.
    LocalTables::Data::Table *sessions = backend.tables().data().table(kRoomSessions);
    for (qint64 rid : rids)
        backend.tables().update(kRoomSessions, QStringLiteral("id"), sessions->rows.at(rid).value(QStringLiteral("id")), patch);
}

// The first row of `table` whose id matches `id` under valueKey, as a copy; none when the table or
// the row is absent.
std::optional<QJsonObject> findRow(LocalBackend &backend, const QString &table, const QJsonValue &id)
{
    LocalTables::Data::Table *rows = backend.tables().data().table(table);
    const QList<qint64> found = rows ? rows->hashIndex(QStringLiteral("id")).value(detail::valueKey(id)) : QList<qint64>();
    if (found.isEmpty())
        return std::nullopt;
    return rows->rows.at(found.first());
}

// The member's open sessions in any room: rids.
QList<qint64> openSessionsOf(LocalBackend &backend, const QString &profile)
{
    // As in openSessions, lapsed sessions are closed before counting.
    closeLapsedSessions(backend);
    LocalTables::Data::Table *sessions = backend.tables().data().table(kRoomSessions);
    QList<qint64> found;
    if (!sessions)
        return found;
    // `profile` is used as the index key as given, so it must already be in valueKey's form.
    for (qint64 rid : sessions->hashIndex(QStringLiteral("profile_id")).value(profile)) {
        const QJsonValue left = sessions->rows.at(rid).value(QStringLiteral("left_at"));
        if (left.isNull() || left.isUndefined())
            found.append(rid);
    }
    return found;
}

// Whether `seat` is one of the seats of the room's layout. A room without a layout document
// seats members anywhere.
bool seatInLayout(LocalBackend &backend, const QJsonObject &room, const QString &seat)
{
    // No layout_id, a layout row that is not found, or layout_json without a "seats" array all
    // accept any seat.
    const QJsonValue layoutId = room.value(QStringLiteral("layout_id"));
    if (layoutId.isNull() || layoutId.isUndefined())
        return true;
    const std::optional<QJsonObject> layout = findRow(backend, QStringLiteral("room_layouts"), layoutId);
    const QJsonValue seats = layout ? layout->value(QStringLiteral("layout_json")).toObject().value(QStringLiteral("seats")) : QJsonValue();
    if (!seats.isArray())
        return true;
    // A seat matches when its "id" text equals `seat` exactly; case is not folded here.
    for (const QJsonValue &place : seats.toArray()) {
        if (place.toObject().value(QStringLiteral("id")).toString() == seat)
            return true;
    }
    return false;
}

// join_room(p_room_id, p_seat_id, p_task_title, p_avatar_preset?): seats the caller on a free
// seat of an open room, closing the caller's earlier session there. Refusals: "banned",
// "ng_word" (a refused word in the task), "room_full" (capacity reached by others), "SEAT_TAKEN".
Procedure joinRoom(LocalBackend &backend)
{
    // join_room checks in a fixed order (signature, caller, readable room, open, ban, task,
    // refused words, seat in layout, capacity, free seat), so a call failing several checks gets
    // the first refusal in that order.
    return [&backend](const QJsonObject &args, const RecordedRequest &request) {
        const QString name = QStringLiteral("join_room");
        if (!matchesSignature(args, {QStringLiteral("p_room_id"), QStringLiteral("p_seat_id"), QStringLiteral("p_task_title")},
                              {QStringLiteral("p_avatar_preset")}))
            return missingArgument(name, args);
        const QString profile = callerProfile(backend, request);
        if (profile.isEmpty())
            return raised(QStringLiteral("not_authenticated"));
        const QJsonValue roomId = args.value(QStringLiteral("p_room_id"));
        const std::optional<QJsonObject> room = findRow(backend, QStringLiteral("rooms"), roomId);
        // A room the caller may not read (a private one of someone else) is no room to join.
        LocalTables::Data &data = backend.tables().data();
        // A room that was found means the rooms table exists, so the table pointer is not null
        // here.
        if (!room || !data.canRead(*data.table(QStringLiteral("rooms")), *room, data.caller(request.userId)))
            return raised(QStringLiteral("room_not_found"));
        if (!room->value(QStringLiteral("is_open")).toBool())
            return raised(QStringLiteral("room_closed"));
        // Bans are scanned row by row and matched on room and profile by valueKey.
        for (const QJsonValue &ban : backend.tables().rows(QStringLiteral("room_bans"))) {
            const QJsonObject row = ban.toObject();
            if (detail::valueKey(row.value(QStringLiteral("room_id"))) == detail::valueKey(roomId)
                && detail::valueKey(row.value(QStringLiteral("profile_id"))) == profile)
                return raised(QStringLiteral("banned"));
        }
        // Trimmed first: a task of spaces alone is task_required, and the trimmed text is what is
        // stored.
        const QString task = args.value(QStringLiteral("p_task_title")).toString().trimmed();
        if (task.isEmpty())
            return raised(QStringLiteral("task_required"));
        // Refused words match as case-folded substrings anywhere in the task: the word "bad"
        // refuses "Badminton". Empty words are skipped, since every text contains one.
        const QString foldedTask = task.toCaseFolded();
        for (const QJsonValue &word : backend.tables().rows(QStringLiteral("room_ng_words"))) {
            const QString refused = word.toObject().value(QStringLiteral("word")).toString().toCaseFolded();
            if (!refused.isEmpty() && foldedTask.contains(refused))
                return raised(QStringLiteral("ng_word"));
        }
        const QString seat = args.value(QStringLiteral("p_seat_id")).toString();
        if (!seatInLayout(backend, *room, seat))
            return raised(QStringLiteral("seat_not_found"));
        // The caller's own open sessions in this room neither count toward capacity nor hold a
        // seat, so rejoining the seat one already has succeeds.
        const QList<qint64> mine = openSessions(backend, roomId, profile);
        const QList<qint64> open = openSessions(backend, roomId);
        const LocalTables::Data::Table *sessions = backend.tables().data().table(kRoomSessions);
        qint64 others = 0;
        bool seatTaken = false;
        for (qint64 rid : open) {
            if (mine.contains(rid))
                continue;
            ++others;
            seatTaken = seatTaken || sessions->rows.at(rid).value(QStringLiteral("seat_id")).toString() == seat;
        }
        // Capacity is checked before the seat: with capacity 4 and four others seated the answer
        // is room_full even if the asked seat is taken; with three others, one on that seat, it is
        // SEAT_TAKEN.
        if (others >= room->value(QStringLiteral("capacity")).toInteger())
            return raised(QStringLiteral("room_full"));
        if (seatTaken)
            return raised(QStringLiteral("SEAT_TAKEN"));
        const QString at = now();
        QJsonObject session{{QStringLiteral("room_id"), roomId},
                            {QStringLiteral("profile_id"), profile},
                            {QStringLiteral("seat_id"), seat},
                            {QStringLiteral("task_title"), task},
                            {QStringLiteral("status"), QStringLiteral("focusing")},
                            {QStringLiteral("avatar_preset"), args.value(QStringLiteral("p_avatar_preset"))},
                            {QStringLiteral("joined_at"), at},
                            {QStringLiteral("last_seen_at"), at}};
        // The new session is checked before anything is written, so a refused value leaves the
        // caller's earlier sessions open.
        if (auto refused = refusedValues(backend, kRoomSessions, session))
            return *refused;
        // A member sits in one room at a time: joining closes the member's sessions everywhere.
        patchSessions(backend, openSessionsOf(backend, profile), QJsonObject{{QStringLiteral("left_at"), at}});
        // Inserted only after the closing, so the new session is not among those closed.
        backend.tables().insert(kRoomSessions, session);
        // A JSON null reply, the answer of a function that returns nothing.
        return Reply::json(QJsonValue());
    };
}

// leave_room(p_room_id): closes the caller's open sessions in the room; none is not an error.
Procedure leaveRoom(LocalBackend &backend)
{
    // leave_room: with no open session in the room, nothing is written and the call still
    // succeeds.
    return [&backend](const QJsonObject &args, const RecordedRequest &request) {
        if (!matchesSignature(args, {QStringLiteral("p_room_id")}, {}))
            return missingArgument(QStringLiteral("leave_room"), args);
        const QString profile = callerProfile(backend, request);
        if (profile.isEmpty())
            return raised(QStringLiteral("not_authenticated"));
        patchSessions(backend, openSessions(backend, args.value(QStringLiteral("p_room_id")), profile),
                      QJsonObject{{QStringLiteral("left_at"), now()}});
        return Reply::json(QJsonValue());
    };
}

// heartbeat_room(p_room_id, p_status?): marks the caller's open session seen now (and sets the
// status when one of the three is given); "not_in_room" without one.
Procedure heartbeatRoom(LocalBackend &backend)
{
    // heartbeat_room: the session must exist before the status is looked at, so a caller outside
    // the room gets not_in_room even with an invalid status.
    return [&backend](const QJsonObject &args, const RecordedRequest &request) {
        if (!matchesSignature(args, {QStringLiteral("p_room_id")}, {QStringLiteral("p_status")}))
            return missingArgument(QStringLiteral("heartbeat_room"), args);
        const QString profile = callerProfile(backend, request);
        if (profile.isEmpty())
            return raised(QStringLiteral("not_authenticated"));
        const QList<qint64> mine = openSessions(backend, args.value(QStringLiteral("p_room_id")), profile);
        if (mine.isEmpty())
            return raised(QStringLiteral("not_in_room"));
        // Refreshing last_seen_at is what keeps closeLapsedSessions from closing the session.
        QJsonObject patch{{QStringLiteral("last_seen_at"), now()}};
        const QJsonValue status = args.value(QStringLiteral("p_status"));
        // A null or absent p_status leaves the status as it is; a non-string status reads as empty
        // text and is invalid_status.
        if (!status.isUndefined() && !status.isNull()) {
            static const QStringList statuses{QStringLiteral("focusing"), QStringLiteral("break"), QStringLiteral("away")};
            if (!statuses.contains(status.toString()))
                return raised(QStringLiteral("invalid_status"));
            patch.insert(QStringLiteral("status"), status);
        }
        patchSessions(backend, mine, patch);
        return Reply::json(QJsonValue());
    };
}

// update_room_now_playing(p_room_id, p_source?, p_kestro_track_id?, p_am_catalog_id?, p_title?,
// p_artist_name?, p_artwork_url_template?): writes what the caller plays into the caller's open
// session; an argument left out clears its column, so the room id alone clears the line.
Procedure updateRoomNowPlaying(LocalBackend &backend)
{
    return [&backend](const QJsonObject &args, const RecordedRequest &request) {
        // Each optional argument paired with the column it writes; the signature's optional names
        // are built from this list, so the two cannot disagree.
        static const QList<QPair<QString, QString>> columns{
            {QStringLiteral("p_source"), QStringLiteral("np_source")},
            {QStringLiteral("p_kestro_track_id"), QStringLiteral("np_kestro_track_id")},
            {QStringLiteral("p_am_catalog_id"), QStringLiteral("np_am_catalog_id")},
            {QStringLiteral("p_title"), QStringLiteral("np_title")},
            {QStringLiteral("p_artist_name"), QStringLiteral("np_artist_name")},
            {QStringLiteral("p_artwork_url_template"), QStringLiteral("np_artwork_url_template")},
        };
        QStringList optional;
        for (const auto &[argument, column] : columns)
            optional.append(argument);
        if (!matchesSignature(args, {QStringLiteral("p_room_id")}, optional))
            return missingArgument(QStringLiteral("update_room_now_playing"), args);
        const QString profile = callerProfile(backend, request);
        if (profile.isEmpty())
            return raised(QStringLiteral("not_authenticated"));
        const QJsonValue source = args.value(QStringLiteral("p_source"));
        // Only a string source is checked against the two names; a null or absent one passes and
        // clears np_source.
        if (source.isString() && source.toString() != QLatin1String("kestro") && source.toString() != QLatin1String("apple_music"))
            return raised(QStringLiteral("invalid_source"));
        QJsonObject patch{{QStringLiteral("np_updated_at"), now()}};
        // Every column is written: an absent argument becomes null, so a call with only p_room_id
        // nulls all six and still sets np_updated_at.
        for (const auto &[argument, column] : columns)
            patch.insert(column, args.contains(argument) ? args.value(argument) : QJsonValue());
        if (auto refused = refusedValues(backend, kRoomSessions, patch))
            return *refused;
        // Without an open session of the caller in the room, nothing is written and the call still
        // succeeds.
        patchSessions(backend, openSessions(backend, args.value(QStringLiteral("p_room_id")), profile), patch);
        return Reply::json(QJsonValue());
    };
}

} // namespace

// Registers the procedures by the names clients call. Each closure keeps a reference to `backend`,
// which must outlive them.
void installProcedures(LocalBackend &backend)
{
    // Closing lapsed sessions before any access to room_sessions means plain table reads never
    // list a member who stopped beating as present.
    backend.beforeTableAccess(kRoomSessions, [&backend] { closeLapsedSessions(backend); });
    backend.setProcedure(QStringLiteral("record_play"), recordPlay(backend));
    backend.setProcedure(QStringLiteral("record_am_play"), recordAppleMusicPlay(backend));
    backend.setProcedure(QStringLiteral("join_room"), joinRoom(backend));
    backend.setProcedure(QStringLiteral("leave_room"), leaveRoom(backend));
    backend.setProcedure(QStringLiteral("heartbeat_room"), heartbeatRoom(backend));
    backend.setProcedure(QStringLiteral("update_room_now_playing"), updateRoomNowPlaying(backend));
}

} // namespace kestro::localbackend
