#pragma once

// A stand-in for the Apple Music web API on the local backend's own port, under "/applemusic":
// catalog search and song lookup in the web API's JSON shape, generated preview audio and artwork,
// and the two edge functions the app calls around it ("issue-dev-token", "cache-am-track").
//
// Each catalogue entry (sample-data.json, "apple_music_catalog") is an object with "id", "name",
// "artist_name", "album_name", "duration_ms", "genre_names", "bg_color" (hex without "#"),
// "release_date" and "preview": {"frequency": Hz, "seconds": S}.

#include <QJsonArray>
#include <QString>
#include <QUrl>

namespace kestro::localbackend {

class LocalBackend;

// What the stand-in signs its developer tokens with: LocalBackend::signingKey(this).
inline const QString kDeveloperTokenKeyPurpose = QStringLiteral("apple-music-developer-token");

// Installs the routes and functions on a started backend and returns the API base URL to give the
// app as KESTRO_APPLE_MUSIC_API_URL. Track-cache rows that name the stand-in of an earlier run (on
// another port) are moved to this one.
QUrl attachAppleMusic(LocalBackend &backend, const QJsonArray &catalogue);

} // namespace kestro::localbackend
