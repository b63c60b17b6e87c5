#pragma once

// The numbers the hosted schema keeps from other rows, kept the same way here: every change to a
// table (REST, procedures, functions, the service's own writes) reaches one change hook, which
// notes what the change affects; at the end of the statement (a request, a batch) each affected
// value is recomputed once, before the transaction is committed. An insert of many rows thus
// costs one recount, not one per row.
//
//   tracks.rating_avg                 average rating of the track's visible reviews (null: none)
//   am_track_cache.rating_avg,        the same for an Apple Music song's visible reviews
//     .rating_stars, .review_count
//   tracks.like_count                 rows of "likes" naming the track
//   profiles.follower_count           rows of "follows" naming the profile as creator
//   chart_entries ("weekly")          public tracks ranked by their plays of the seven days up to now
//
// Deleting a track, playlist or album deletes what belongs to it (entries, likes, reviews,
// comments, chart places, articles), so counts and embeds never point at a row that is gone.

namespace kestro::localbackend {

class LocalBackend;

// Connects the change hook to the backend's tables. Call once, after the schema is declared.
void keepDerivedValues(LocalBackend &backend);

// Recomputes every derived value from the rows as they are now, writing only what differs: for
// rows written before the hook was connected (the sample fixture, an older data folder) and for a
// chart whose week has moved on.
void recomputeDerivedValues(LocalBackend &backend);

} // namespace kestro::localbackend
