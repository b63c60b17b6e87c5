/*
 * Reads albums and their tracks from the backend and publishes new albums. Album reads all go
 * through readAlbums with kAlbumColumns and map each row through AlbumRowDTO; a track list reads
 * album_tracks positions and fetches each track from CatalogService. createAlbum checks its input,
 * then runs publish, which uploads the cover and each file track, inserts the album row, the new
 * track rows and the links, and records each thing in a shared Created as it goes. On any failure
 * undo deletes what Created lists, last made first, before the original error is rethrown.
 */
#include "services/albums/AlbumsService.h"

#include "backend/BackendClient.h"
#include "backend/rest/Query.h"
#include "backend/storage/StorageClient.h"
#include "base/ErrorHelpers.h"
#include "base/Json.h"
#include "models/GenreTaxonomy.h"
#include "services/catalog/CatalogService.h"
#include "services/catalog/TextSearch.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>

namespace kestro {

using backend::BackendClient;
using backend::Desc;
using backend::Nulls;
using backend::Query;
using backend::Value;

Q_LOGGING_CATEGORY(albumsLog, "kestro.albums", QtInfoMsg)

namespace {

const QString kAlbums = QStringLiteral("albums");
const QString kAlbumTracks = QStringLiteral("album_tracks");
const QString kTracks = QStringLiteral("tracks");
const QString kCoversBucket = QStringLiteral("covers");
const QString kTracksBucket = QStringLiteral("tracks");
// Passed as the cache-control option of every upload this file makes.
const QString kCacheControl = QStringLiteral("3600");

// Every album read asks for exactly these columns: the creator's name through its foreign key
// and the number of entries as an embedded count.
const QString kAlbumColumns = QStringLiteral(
    "id, title, description, cover_art, is_public, creator_id, "
    "creator:profiles!albums_creator_id_fkey(display_name), album_tracks(count)");

// A row of "albums" as every read returns it.
struct AlbumRowDTO {
    qint64 id = 0;
    QString title;
    std::optional<QString> description;
    std::optional<QString> cover_art;
    std::optional<bool> is_public;
    std::optional<QUuid> creator_id;
    // "creator": {"display_name"}
    std::optional<QString> creator_display_name;
    // "album_tracks": [{"count"}]
    qint64 album_tracks_count = 0;

    static AlbumRowDTO fromJson(const QJsonObject &row)
    {
        using json::optional;
        using json::required;
        AlbumRowDTO dto;
        // Only id and title go through json::required; every other column may be absent and
        // becomes nullopt.
        dto.id = required<qint64>(row, QStringLiteral("id"));
        dto.title = required<QString>(row, QStringLiteral("title"));
        dto.description = optional<QString>(row, QStringLiteral("description"));
        dto.cover_art = optional<QString>(row, QStringLiteral("cover_art"));
        dto.is_public = optional<bool>(row, QStringLiteral("is_public"));
        dto.creator_id = optional<QUuid>(row, QStringLiteral("creator_id"));
        // The creator's name is read only when the embedded creator object is present.
        if (const auto creator = optional<QJsonObject>(row, QStringLiteral("creator")))
            dto.creator_display_name = optional<QString>(*creator, QStringLiteral("display_name"));
        dto.album_tracks_count = json::embeddedCount(row, QStringLiteral("album_tracks"));
        return dto;
    }

    Album toAlbum() const
    {
        Album album;
        album.id = id;
        album.title = title;
        album.description = description;
        // Missing cover art falls back to defaultArt, a missing creator name to an empty string,
        // and a missing is_public reads as public.
        album.art = cover_art.value_or(AlbumsService::defaultArt());
        album.creatorID = creator_id;
        album.creatorName = creator_display_name.value_or(QString());
        album.trackCount = album_tracks_count;
        album.isPublic = is_public.value_or(true);
        return album;
    }
};

// A row of "album_tracks" as the track read returns it.
struct Row {
    qint64 position = 0;
    qint64 track_id = 0;

    static Row fromJson(const QJsonObject &row)
    {
        // Both position and track_id are required; nothing else of the row is read.
        return Row{json::required<qint64>(row, QStringLiteral("position")),
                   json::required<qint64>(row, QStringLiteral("track_id"))};
    }
};

struct AlbumInsert {
    QUuid creator_id;
    QString title;
    std::optional<QString> description;
    QString cover_art;
    bool is_public = true;

    QJsonObject toJson() const
    {
        QJsonObject object;
        json::put(object, QStringLiteral("creator_id"), creator_id);
        json::put(object, QStringLiteral("title"), title);
        // description is left out of the JSON when absent, while cover_art is always sent because
        // publish always has a value for it.
        json::putOptional(object, QStringLiteral("description"), description);
        json::put(object, QStringLiteral("cover_art"), cover_art);
        json::put(object, QStringLiteral("is_public"), is_public);
        return object;
    }
};

struct LinkInsert {
    qint64 album_id = 0;
    qint64 track_id = 0;
    qint64 position = 0;

    QJsonObject toJson() const
    {
        QJsonObject object;
        json::put(object, QStringLiteral("album_id"), album_id);
        json::put(object, QStringLiteral("track_id"), track_id);
        json::put(object, QStringLiteral("position"), position);
        return object;
    }
};

// The new row's id as an insert returns it (albums and tracks alike).
struct IDRow {
    qint64 id = 0;

    static IDRow fromJson(const QJsonObject &row) { return IDRow{json::required<qint64>(row, QStringLiteral("id"))}; }
};

QList<Album> mapAlbums(const QJsonArray &rows)
{
    QList<Album> albums;
    for (const QJsonObject &row : json::objects(rows, kAlbums))
        albums.append(AlbumRowDTO::fromJson(row).toAlbum());
    return albums;
}

QCoro::Task<QList<Album>> readAlbums(Query query, CancellationToken token)
{
    auto pending = query.execute(token);
    const QJsonArray rows = co_await std::move(pending);
    co_return mapAlbums(rows);
}

QCoro::Task<QList<Album>> noAlbums()
{
    co_return QList<Album>();
}

QString localPath(const QUrl &url)
{
    // A URL that is not a local file falls back to its path component.
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

// What one publish created so far, so that a failure can take it back.
struct Created {
    // Set only once the album insert returned an id; undo deletes the album row and its links only
    // then.
    std::optional<qint64> albumID;
    // Set before the first link insert, so undo deletes the links even when that insert's reply
    // was lost.
    bool linking = false;
    QList<qint64> trackIDs;
    QList<QPair<QString, QString>> objects;   // bucket, path
};

// Inserts one row and answers the id it returns; none when the insert returned no row.
QCoro::Task<std::optional<qint64>> insertReturningID(BackendClient *client, QString table, QJsonObject row,
                                                     CancellationToken token)
{
    // Asks the insert to return only the id column; an empty result answers nullopt instead of
    // throwing, and each caller decides what that means.
    auto inserting = client->from(table).insert(row).select(QStringLiteral("id")).execute(token);
    const QJsonArray rows = co_await std::move(inserting);
    const QList<QJsonObject> objects = json::objects(rows, table);
    if (objects.isEmpty())
        co_return std::nullopt;
    co_return IDRow::fromJson(objects.first()).id;
}

// Streams a file into a bucket at a new path, never overwriting; the path counts as created
// before the upload starts, since a reply lost after the store still leaves the object behind.
QCoro::Task<QString> uploadNew(BackendClient *client, Created &created, QString bucket, QString path,
                               QString filePath, QString contentType, CancellationToken token)
{
    created.objects.append({bucket, path});
    backend::UploadOptions options;
    options.contentType = contentType;
    options.cacheControl = kCacheControl;
    // With upsert off, a path that is already taken fails the upload instead of replacing what is
    // there.
    options.upsert = false;
    auto uploading = client->storage().uploadFile(bucket, path, filePath, options, token);
    co_await std::move(uploading);
    co_return path;
}

struct Publish {
    QUuid creatorID;
    QString title;
    QString genre;
    QStringList tags;
    std::optional<QString> description;
    bool isPublic = true;
    std::optional<QString> coverArt;
    std::optional<QUrl> coverFileURL;
    QList<AlbumsService::AlbumTrackUpload> tracks;
    QString creationOrigin;
};

QCoro::Task<qint64> publish(BackendClient *client, Publish p, Created &created, CancellationToken token)
{
    // Art starts as the given value or defaultArt; an uploaded cover replaces it with the covers
    // bucket's public URL for the new path, and that art is then used for the album and for every
    // new track row.
    QString art = p.coverArt.value_or(AlbumsService::defaultArt());
    if (p.coverFileURL) {
        const QString file = localPath(*p.coverFileURL);
        // Without an extension the cover counts as png; the cover's extension is lower-cased,
        // while a track's extension at 1031 keeps its case.
        const QString extension = objectExtension(file, QStringLiteral("png")).toLower();
        auto uploading = uploadNew(client, created, kCoversBucket, newObjectPath(p.creatorID, extension), file,
                                   coverContentType(extension), token);
        const QString path = co_await std::move(uploading);
        art = client->storage().publicUrl(kCoversBucket, path).toString(QUrl::FullyEncoded);
    }

    // An empty description is sent as absent, so the column is left out instead of being set to an
    // empty string.
    const AlbumInsert album{p.creatorID, p.title,
                            p.description && !p.description->isEmpty() ? p.description : std::nullopt, art,
                            p.isPublic};
    auto inserting = insertReturningID(client, kAlbums, album.toJson(), token);
    const std::optional<qint64> albumID = co_await std::move(inserting);
    // With no id the album cannot be linked to; created.albumID stays empty, so undo removes only
    // the uploaded cover.
    if (!albumID)
        throw AlbumServiceError::createFailed();
    created.albumID = albumID;

    // index is the zero-based position of each link, so the first track gets position 0.
    for (qsizetype index = 0; index < p.tracks.size(); ++index) {
        const AlbumsService::AlbumTrackUpload &entry = p.tracks.at(index);
        // A Library entry links its existing trackID; only a File entry uploads audio and inserts
        // a new track row.
        qint64 trackID = entry.trackID;
        if (entry.kind == AlbumsService::AlbumTrackUpload::Kind::File) {
            const QString file = localPath(entry.url);
            const QString extension = objectExtension(file, QStringLiteral("mp3"));
            auto uploading = uploadNew(client, created, kTracksBucket, newObjectPath(p.creatorID, extension), file,
                                       audioContentType(extension), token);
            const QString path = co_await std::move(uploading);

            TrackInsert row;
            row.creator_id = p.creatorID;
            row.title = entry.title;
            // The entry's own tags win over the album's; the genre is the primary genre of those
            // tags, else the album's genre.
            row.tags = entry.tags.isEmpty() ? p.tags : entry.tags;
            row.genre = primaryGenreDisplayName(row.tags).value_or(p.genre);
            row.audio_path = path;
            // At least one second: a duration of 0 or less becomes 1.
            row.duration_seconds = qMax<qint64>(entry.durationSeconds, 1);
            row.is_public = p.isPublic;
            row.art = art;
            // Lyrics and their source are stored only when the text is not blank.
            if (!entry.lyricsText.trimmed().isEmpty()) {
                row.lyrics_json = lyricsLines(entry.lyricsText);
                row.lyrics_source = entry.lyricsSource;
            }
            row.creation_origin = p.creationOrigin;
            auto insertingTrack = insertReturningID(client, kTracks, row.toJson(), token);
            const std::optional<qint64> newID = co_await std::move(insertingTrack);
            // A track that cannot be read back cannot be linked: the album would silently lack it.
            if (!newID)
                throw AlbumServiceError::createFailed();
            created.trackIDs.append(*newID);
            trackID = *newID;
        }
        // Marked before the insert, since a link stored with a lost reply still needs removing.
        created.linking = true;
        auto linking = client->from(kAlbumTracks).insert(LinkInsert{*albumID, trackID, index}.toJson()).execute(token);
        co_await std::move(linking);
    }
    co_return *albumID;
}

// Takes back what a failed publish created, last made first: links, track rows, the album row,
// then the uploaded objects. Runs to the end even when the publish was cancelled; a step that
// fails is logged and the others still run. Every step goes through the client, which goes with
// the service: once `service` is cancelled (the service gone) no step starts.
QCoro::Task<void> undo(BackendClient *client, Created created, CancellationToken service)
{
    // Only logs: a step's failure is swallowed here so the later steps still run.
    const auto attempt = [](const char *what, std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            qCDebug(albumsLog) << "album publishing could not take back" << what << ":" << error.what();
        } catch (...) {
            qCDebug(albumsLog) << "album publishing could not take back" << what;
        }
    };
    // The service token is checked before each step, not the publish token, so a cancelled publish
    // is still taken back.
    if (service.isCancelled())
        co_return;
    // The links are deleted by album id, which also covers links to library tracks that undo must
    // not delete themselves.
    if (created.albumID && created.linking) {
        try {
            auto deleting = client->from(kAlbumTracks).deleteRows().eq(QStringLiteral("album_id"), *created.albumID)
                                .execute();
            co_await std::move(deleting);
        } catch (...) {
            attempt("the album's links", std::current_exception());
        }
    }
    if (service.isCancelled())
        co_return;
    if (!created.trackIDs.isEmpty()) {
        QList<Value> ids;
        for (qint64 id : created.trackIDs)
            ids.append(Value(id));
        try {
            auto deleting = client->from(kTracks).deleteRows().in(QStringLiteral("id"), ids).execute();
            co_await std::move(deleting);
        } catch (...) {
            attempt("the new track rows", std::current_exception());
        }
    }
    if (service.isCancelled())
        co_return;
    if (created.albumID) {
        try {
            auto deleting = client->from(kAlbums).deleteRows().eq(QStringLiteral("id"), *created.albumID).execute();
            co_await std::move(deleting);
        } catch (...) {
            attempt("the album row", std::current_exception());
        }
    }
    // Objects are removed per bucket with one call each, covers first, and a bucket with no
    // recorded path is skipped.
    for (const QString &bucket : {kCoversBucket, kTracksBucket}) {
        QStringList paths;
        for (const auto &[objectBucket, path] : created.objects) {
            if (objectBucket == bucket)
                paths.append(path);
        }
        if (paths.isEmpty())
            continue;
        if (service.isCancelled())
            co_return;
        try {
            auto removing = client->storage().remove(bucket, paths);
            co_await std::move(removing);
        } catch (...) {
            attempt("the uploaded objects", std::current_exception());
        }
    }
}

} // namespace

// Builds a UserFacingError from its type name, the case name and the message shown to the user.
AlbumServiceError::AlbumServiceError(const char *caseName, const char *message)
    : UserFacingError(QStringLiteral("AlbumServiceError"), QString::fromUtf8(caseName), QString::fromUtf8(message))
{
}

AlbumServiceError AlbumServiceError::missingTitle()
{
    return AlbumServiceError("missingTitle", "アルバムタイトルを入力してください");
}

AlbumServiceError AlbumServiceError::missingTracks()
{
    return AlbumServiceError("missingTracks", "収録曲を追加してください");
}

AlbumServiceError AlbumServiceError::createFailed()
{
    return AlbumServiceError("createFailed", "アルバムを作成できませんでした");
}

AlbumsService::AlbumTrackUpload AlbumsService::AlbumTrackUpload::file(QUrl url, QString title, qint64 durationSeconds,
                                                                      QStringList tags, QString lyricsText,
                                                                      QString lyricsSource)
{
    AlbumTrackUpload entry;
    entry.kind = Kind::File;
    entry.url = std::move(url);
    entry.title = std::move(title);
    entry.durationSeconds = durationSeconds;
    entry.tags = std::move(tags);
    entry.lyricsText = std::move(lyricsText);
    entry.lyricsSource = std::move(lyricsSource);
    return entry;
}

AlbumsService::AlbumTrackUpload AlbumsService::AlbumTrackUpload::library(qint64 trackID, QString title, QStringList tags)
{
    AlbumTrackUpload entry;
    entry.kind = Kind::Library;
    entry.trackID = trackID;
    entry.title = std::move(title);
    entry.tags = std::move(tags);
    return entry;
}

AlbumsService::AlbumsService(BackendClient &client, CatalogService &catalog)
    : m_client(&client)
    , m_catalog(&catalog)
{
}

QString AlbumsService::defaultArt()
{
    // The art used for any album or new track that has no cover of its own.
    return QStringLiteral("linear-gradient(135deg,#6E8BFF,#B96EFF)");
}

QCoro::Task<std::optional<Album>> AlbumsService::fetchAlbum(qint64 id, CancellationToken token) const
{
    // Reads at most one row; no row gives nullopt instead of an error.
    auto reading = readAlbums(m_client->from(kAlbums).select(kAlbumColumns).eq(QStringLiteral("id"), id).limit(1),
                              token);
    const QList<Album> albums = co_await std::move(reading);
    if (albums.isEmpty())
        co_return std::nullopt;
    co_return albums.first();
}

QCoro::Task<QList<Track>> AlbumsService::fetchAlbumTracks(qint64 albumID, CancellationToken token) const
{
    // Copied to a local before the first await, and only that copy is used afterwards.
    CatalogService *catalog = m_catalog;
    auto reading = m_client->from(kAlbumTracks).select(QStringLiteral("position, track_id"))
                       .eq(QStringLiteral("album_id"), albumID).order(QStringLiteral("position"), backend::Asc, Nulls::Last)
                       .execute(token);
    const QJsonArray read = co_await std::move(reading);
    QList<Row> rows;
    for (const QJsonObject &object : json::objects(read, kAlbumTracks))
        rows.append(Row::fromJson(object));

    QList<Track> tracks;
    // Tracks are fetched one at a time in position order, so the result keeps that order with the
    // skipped tracks left out.
    for (const Row &row : rows) {
        try {
            auto fetching = catalog->fetchTrack(row.track_id, token);
            tracks.append(co_await std::move(fetching));
        } catch (const CatalogError &error) {
            // A hidden or deleted track leaves only itself out.
            if (!error.sameCase(CatalogError::notFound()))
                throw;
        } catch (const DecodeError &error) {
            // So does a track whose row cannot be read: the fault is that row's alone.
            qCDebug(albumsLog) << "an album's track row could not be read:" << error.what();
        }
    }
    co_return tracks;
}

QCoro::Task<QList<Album>> AlbumsService::albums(QUuid creatorID, CancellationToken token) const
{
    Query query = m_client->from(kAlbums).select(kAlbumColumns).eq(QStringLiteral("creator_id"), creatorID)
                      .order(QStringLiteral("created_at"), Desc, Nulls::Last);
    return readAlbums(std::move(query), std::move(token));
}

QCoro::Task<QList<Album>> AlbumsService::publicAlbums(qint64 limit, CancellationToken token) const
{
    Query query = m_client->from(kAlbums).select(kAlbumColumns).eq(QStringLiteral("is_public"), true)
                      .order(QStringLiteral("created_at"), Desc, Nulls::Last).limit(limit);
    return readAlbums(std::move(query), std::move(token));
}

QCoro::Task<QList<Album>> AlbumsService::searchAlbums(QString text, qint64 limit, CancellationToken token) const
{
    // When the text yields no condition, the answer is an empty list without a backend call.
    const auto matches = anyColumnContains(text, {QStringLiteral("title"), QStringLiteral("description")});
    if (!matches)
        return noAlbums();
    Query query = m_client->from(kAlbums).select(kAlbumColumns).eq(QStringLiteral("is_public"), true).or_(*matches)
                      .order(QStringLiteral("created_at"), Desc, Nulls::Last).limit(limit);
    return readAlbums(std::move(query), std::move(token));
}

QCoro::Task<qint64> AlbumsService::createAlbum(QUuid creatorID, QString title, QString genre, QStringList tags,
                                               std::optional<QString> description, bool isPublic,
                                               std::optional<QString> coverArt, std::optional<QUrl> coverFileURL,
                                               QList<AlbumTrackUpload> tracks, QString creationOrigin,
                                               CancellationToken token) const
{
    BackendClient *client = m_client;
    // Taken before any await, so undo can tell whether the service went while the publish ran.
    const CancellationToken service = m_lifetime.token();
    const QString trimmed = title.trimmed();
    // These checks run before anything is created, so their throws need no undo.
    if (trimmed.isEmpty())
        throw AlbumServiceError::missingTitle();
    if (tracks.isEmpty())
        throw AlbumServiceError::missingTracks();

    Created created;
    std::exception_ptr failure;
    try {
        auto publishing = publish(client,
                                  Publish{creatorID, trimmed, std::move(genre), std::move(tags), std::move(description),
                                          isPublic, std::move(coverArt), std::move(coverFileURL), std::move(tracks),
                                          std::move(creationOrigin)},
                                  created, token);
        const qint64 albumID = co_await std::move(publishing);
        co_return albumID;
    } catch (...) {
        // The failure is only kept here, and undo is awaited after the handler, because co_await
        // cannot appear inside a catch handler.
        failure = std::current_exception();
    }
    auto undoing = undo(client, std::move(created), service);
    co_await std::move(undoing);
    // The original failure is rethrown after the undo; a failing undo step is only logged and
    // never replaces it.
    std::rethrow_exception(failure);
}

} // namespace kestro
