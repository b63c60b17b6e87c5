#pragma once

#include "base/Cancellation.h"
#include "base/Errors.h"
#include "base/Lifetime.h"
#include "models/Album.h"
#include "models/Track.h"
#include "services/albums/Publishing.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace kestro {

namespace backend {
class BackendClient;
}

class CatalogService;

// Refused input and failed inserts of album publishing.
class AlbumServiceError : public UserFacingError {
public:
    static AlbumServiceError missingTitle();    // "アルバムタイトルを入力してください"
    static AlbumServiceError missingTracks();   // "収録曲を追加してください"
    // "アルバムを作成できませんでした": an insert (album or track) returned no row.
    static AlbumServiceError createFailed();

private:
    AlbumServiceError(const char *caseName, const char *message);
};

// The one service for albums ("albums", their entries in "album_tracks"): reads albums and their
// tracks and publishes a new album with its uploads. Album tracks are read through the catalog,
// never from "tracks" directly. Keeps no state and caches nothing; the client and the catalog
// must outlive every operation.
class AlbumsService {
public:
    using TrackInsert = kestro::TrackInsert;

    // One entry of an album being published: a new audio file, or one of the creator's tracks.
    struct AlbumTrackUpload {
        enum class Kind { File, Library };

        static AlbumTrackUpload file(QUrl url, QString title, qint64 durationSeconds, QStringList tags,
                                     QString lyricsText, QString lyricsSource);
        static AlbumTrackUpload library(qint64 trackID, QString title, QStringList tags);

        Kind kind = Kind::File;
        QUrl url;                 // File: a local file
        qint64 trackID = 0;       // Library: the only value used
        QString title;
        qint64 durationSeconds = 0;
        QStringList tags;
        QString lyricsText;
        QString lyricsSource;

        bool operator==(const AlbumTrackUpload &) const = default;
    };

    AlbumsService(backend::BackendClient &client, CatalogService &catalog);

    backend::BackendClient &client() const { return *m_client; }
    CatalogService &catalog() const { return *m_catalog; }

    // The album, or none when no row with that id is visible (not an error).
    QCoro::Task<std::optional<Album>> fetchAlbum(qint64 id, CancellationToken token = {}) const;
    // The album's tracks in album order, read one after another through the catalog. A track the
    // catalog does not find (hidden, deleted) or whose row cannot be decoded is left out; any
    // other failure, a cancellation included, fails the whole read, so a network blip never
    // passes for a shorter album.
    QCoro::Task<QList<Track>> fetchAlbumTracks(qint64 albumID, CancellationToken token = {}) const;
    // Every album of the creator the reader may see, private ones included, newest first.
    QCoro::Task<QList<Album>> albums(QUuid creatorID, CancellationToken token = {}) const;
    // At most `limit` public albums, newest first.
    QCoro::Task<QList<Album>> publicAlbums(qint64 limit, CancellationToken token = {}) const;
    // Public albums whose title or description contains the text, newest first. Commas count as
    // spaces; a blank text makes no request. The client quotes the text, so brackets and dots
    // stay text; "%" and "_" remain wildcards.
    QCoro::Task<QList<Album>> searchAlbums(QString query, qint64 limit, CancellationToken token = {}) const;

    // Publishes an album and answers its id: the cover upload (when `coverFileURL` is given),
    // the album row, then entry by entry in order an audio upload with its track row, and the
    // link at the entry's index. Files are streamed from disk. The title is checked first, then
    // the entries, before anything is read or sent. Any failure, a cancellation included,
    // removes what this call created (links, track rows, the album row, uploaded objects)
    // before it is rethrown, as far as the service is still there to do it; an insert that
    // returns no row fails with createFailed().
    QCoro::Task<qint64> createAlbum(QUuid creatorID, QString title, QString genre, QStringList tags,
                                    std::optional<QString> description, bool isPublic,
                                    std::optional<QString> coverArt, std::optional<QUrl> coverFileURL,
                                    QList<AlbumTrackUpload> tracks, QString creationOrigin,
                                    CancellationToken token = {}) const;

    // The art of an album without cover art, and of a published album without a cover.
    static QString defaultArt();

private:
    backend::BackendClient *m_client;
    CatalogService *m_catalog;
    Lifetime m_lifetime;
};

} // namespace kestro
