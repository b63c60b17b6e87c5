#pragma once

// The remote procedures the app calls (POST /rest/v1/rpc/<name>), written against the tables as
// the service itself. Each later procedure is one more entry in installProcedures().

namespace kestro::localbackend {

class LocalBackend;

// record_play(p_track_id) and record_am_play(p_am_catalog_id): add a "play_history" row for the
// signed-in caller (an own track's play also counts in its "play_count") and answer true; false
// when nobody is signed in or the own track does not exist.
void installProcedures(LocalBackend &backend);

} // namespace kestro::localbackend
