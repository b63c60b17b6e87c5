#pragma once

#include "base/Cancellation.h"
#include "base/Errors.h"
#include "models/PlayerQueueEntry.h"
#include "models/Playlist.h"
#include "models/Track.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestro {

namespace backend {
class BackendClient;
}

class AppleMusicCacheService;
class CatalogService;

class PlaylistServiceError : public UserFacingError {
public:
    // "プレイリストを作成できませんでした": the insert returned no row.
    static PlaylistServiceError createFailed();
    // "曲を削除できませんでした。権限がないか、既に削除されています": the delete matched no row.
    static PlaylistServiceError removeFailed();
    // "曲を追加できませんでした": the song's place kept being taken and it never got in.
    static PlaylistServiceError addFailed();

private:
    PlaylistServiceError(const char *caseName, const char *message);
};

// The one reader and writer of "playlists", "playlist_saves" and "playlist_tracks". Maps rows
// to Playlist, LibraryPlaylist and PlayerQueueEntry; no caller sees a row. Keeps no state, so any
// number of operations may run at once; the client and catalog must outlive every operation.
// Ids of users are profile ids (the "profiles" row), never the auth user id.
class PlaylistsService {
public:
    PlaylistsService(backend::BackendClient &client, CatalogService &catalog);

    backend::BackendClient &client() const { return *m_client; }
    CatalogService &catalog() const { return *m_catalog; }

    // The user's own playlists, private ones included, newest first.
    QCoro::Task<QList<Playlist>> fetchMyPlaylists(QUuid ownerID, CancellationToken token = {}) const;
    // The playlists the user saved, newest save first; saves of unreadable playlists drop out and
    // a playlist saved twice comes twice.
    QCoro::Task<QList<Playlist>> fetchSavedPlaylists(QUuid profileID, CancellationToken token = {}) const;
    // Own playlists (newest first), then saved ones not owned, each playlist once. A failure of
    // the saved list other than a cancellation leaves the own list as the whole result.
    QCoro::Task<QList<LibraryPlaylist>> fetchLibraryPlaylists(QUuid ownerID, CancellationToken token = {}) const;
    QCoro::Task<QList<Playlist>> fetchPublicPlaylists(qint64 limit, CancellationToken token = {}) const;
    // Public playlists whose title or description contains the text ("%" and "_" act as
    // wildcards); commas count as blanks and a blank text makes no request.
    QCoro::Task<QList<Playlist>> searchPublicPlaylists(QString query, qint64 limit, CancellationToken token = {}) const;
    // None when no row comes back.
    QCoro::Task<std::optional<Playlist>> fetchPlaylist(QString id, CancellationToken token = {}) const;
    // A new public playlist; its id. PlaylistServiceError::createFailed() when no row comes back.
    QCoro::Task<QString> createPlaylist(QUuid ownerID, QString title, CancellationToken token = {}) const;
    // Matching no row is not an error.
    QCoro::Task<void> deletePlaylist(QString id, CancellationToken token = {}) const;
    QCoro::Task<void> setPublic(QString playlistID, bool isPublic, CancellationToken token = {}) const;

    // The playlist's entries in position order: own tracks read one by one through the catalog
    // (a track that cannot be read drops out), Apple Music songs through `cache` (or, without it,
    // straight from "am_track_cache"); songs the cache lacks or marks unavailable drop out.
    QCoro::Task<QList<PlayerQueueEntry>> fetchItems(QString playlistID, AppleMusicCacheService *cache,
                                                    CancellationToken token = {}) const;
    // Puts the song (trimmed id; a blank id does nothing) after the playlist's last entry, once
    // the cache holds it. A duplicate-key refusal counts as done only when the song is there;
    // otherwise the last position is read again and the insert retried, then addFailed().
    QCoro::Task<void> addAppleMusicSong(QString playlistID, QString catalogID, AppleMusicCacheService &cache,
                                        CancellationToken token = {}) const;
    // Removes every entry of the own track; removeFailed() when there was none to remove.
    QCoro::Task<void> removeTrack(QString playlistID, qint64 trackID, CancellationToken token = {}) const;
    // Removes every entry of the song (trimmed id; a blank id does nothing); removeFailed() when
    // there was none.
    QCoro::Task<void> removeAppleMusicSong(QString playlistID, QString catalogID, CancellationToken token = {}) const;
    // The own tracks of the playlist in order (Apple Music entries left out).
    QCoro::Task<QList<Track>> ownTracks(QString playlistID, CancellationToken token = {}) const;

private:
    backend::BackendClient *m_client;
    CatalogService *m_catalog;
};

} // namespace kestro
