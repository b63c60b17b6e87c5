#pragma once

// The remote procedures the app calls (POST /rest/v1/rpc/<name>), written against the tables as
// the service itself. Each later procedure is one more entry in installProcedures().

namespace kestro::localbackend {

class LocalBackend;

// record_play(p_track_id) and record_am_play(p_am_catalog_id): add a "play_history" row for the
// signed-in caller (an own track's play also counts in its "play_count") and answer true; false
// when nobody is signed in or the own track does not exist or is not the caller's to read.
// join_room, leave_room, heartbeat_room and update_room_now_playing: the caller's presence in a
// focus room ("room_sessions"), refusing a join with "room_not_found" (also for someone else's
// private room), "banned", "ng_word", "seat_not_found" (not a seat of the room's layout),
// "room_full" or "SEAT_TAKEN" as a raised error (400 P0001 with that message). A member sits in one room at a time; a session without a heartbeat for 90 s is closed
// before any procedure or REST access to "room_sessions" counts it.
void installProcedures(LocalBackend &backend);

} // namespace kestro::localbackend
