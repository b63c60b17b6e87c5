/*
 * Reads and writes playlists, playlist saves and playlist entries through the backend client, and
 * maps the JSON rows into Playlist, LibraryPlaylist and PlayerQueueEntry values. Every playlist
 * read shares one column list and one row mapping, and reads by many ids go through the
 * URL-chunking helpers. fetchItems reads a playlist's entries in position order, resolves the
 * catalog songs from the track cache in one batched lookup, and fetches own tracks one by one
 * through the catalog service. An add reads the last position and inserts after it, retrying after
 * a duplicate key. Removals ask the deleted rows back so that removing nothing fails.
 */
#include "services/library/PlaylistsService.h"

#include "backend/BackendClient.h"
#include "backend/rest/Query.h"
#include "base/ErrorHelpers.h"
#include "base/Log.h"
#include "base/Json.h"
#include "services/applemusic/AppleMusicCacheService.h"
#include "services/catalog/CatalogService.h"
#include "services/catalog/TextSearch.h"
#include "services/library/InListChunks.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

namespace kestro {

using backend::BackendClient;
using backend::Desc;
using backend::Nulls;
using backend::Query;
using backend::Value;

namespace {

const QString kPlaylists = QStringLiteral("playlists");
const QString kSaves = QStringLiteral("playlist_saves");
const QString kEntries = QStringLiteral("playlist_tracks");
const QString kCache = QStringLiteral("am_track_cache");
// The storefront passed to the cache service's lookups in this file.
const QString kStorefront = QStringLiteral("jp");
// Values of the entries' source column: removeTrack matches only kestro rows, and isAppleMusic
// matches only apple_music rows.
const QString kSourceAppleMusic = QStringLiteral("apple_music");
const QString kSourceKestro = QStringLiteral("kestro");

// Every read of "playlists" asks for exactly these columns.
const QString kPlaylistColumns = QStringLiteral(
    "id, title, description, art, is_public, owner_id, owner:profiles!playlists_owner_id_fkey(display_name), "
    "playlist_tracks(count)");

// How often an add reads the last position again after its place was taken meanwhile.
constexpr int kAddRetries = 2;

// A row of "playlists" as every read returns it.
struct PlaylistRowDTO {
    QString id;
    QString title;
    // These columns may be null or absent; toPlaylist gives defaults only for the owner name and
    // the visibility.
    std::optional<QString> description;
    std::optional<QString> art;
    std::optional<bool> is_public;
    std::optional<QUuid> owner_id;
    // "owner": {"display_name"}
    std::optional<QString> owner_display_name;
    // "playlist_tracks": [{"count"}]
    qint64 playlist_tracks_count = 0;

    static PlaylistRowDTO fromJson(const QJsonObject &row)
    {
        using json::optional;
        using json::required;
        PlaylistRowDTO dto;
        dto.id = required<QString>(row, QStringLiteral("id"));
        dto.title = required<QString>(row, QStringLiteral("title"));
        dto.description = optional<QString>(row, QStringLiteral("description"));
        dto.art = optional<QString>(row, QStringLiteral("art"));
        dto.is_public = optional<bool>(row, QStringLiteral("is_public"));
        dto.owner_id = optional<QUuid>(row, QStringLiteral("owner_id"));
        // The owner comes from an embedded object; without it the display name stays unset, and
        // toPlaylist turns it into an empty name.
        if (const auto owner = optional<QJsonObject>(row, QStringLiteral("owner")))
            dto.owner_display_name = optional<QString>(*owner, QStringLiteral("display_name"));
        // The track count comes from the playlist_tracks(count) embed requested in the column
        // list.
        dto.playlist_tracks_count = json::embeddedCount(row, QStringLiteral("playlist_tracks"));
        return dto;
    }

    Playlist toPlaylist() const
    {
        Playlist playlist;
        playlist.id = id;
        playlist.title = title;
        playlist.description = description;
        playlist.art = art;
        playlist.ownerID = owner_id;
        playlist.ownerName = owner_display_name.value_or(QString());
        playlist.trackCount = playlist_tracks_count;
        // A missing or null is_public is read as public.
        playlist.isPublic = is_public.value_or(true);
        return playlist;
    }
};

QList<Playlist> mapPlaylists(const QJsonArray &rows)
{
    QList<Playlist> playlists;
    for (const QJsonObject &row : json::objects(rows, kPlaylists))
        playlists.append(PlaylistRowDTO::fromJson(row).toPlaylist());
    return playlists;
}

// A row of "playlist_saves": only the playlist's id is read.
struct SaveIDRow {
    QString playlist_id;

    static SaveIDRow fromJson(const QJsonObject &row)
    {
        return SaveIDRow{json::required<QString>(row, QStringLiteral("playlist_id"))};
    }
};

// The new playlist's id as the insert returns it.
struct Row {
    QString id;

    static Row fromJson(const QJsonObject &row) { return Row{json::required<QString>(row, QStringLiteral("id"))}; }
};

// Body of a new playlist row; createPlaylist always sends is_public as true.
struct Insert {
    QUuid owner_id;
    QString title;
    bool is_public = true;

    QJsonObject toJson() const
    {
        QJsonObject object;
        json::put(object, QStringLiteral("owner_id"), owner_id);
        json::put(object, QStringLiteral("title"), title);
        json::put(object, QStringLiteral("is_public"), is_public);
        return object;
    }
};

// Body of setPublic's update; only is_public is sent, so every other column keeps its value.
struct Patch {
    bool is_public = true;

    QJsonObject toJson() const
    {
        QJsonObject object;
        json::put(object, QStringLiteral("is_public"), is_public);
        return object;
    }
};

// A row of "playlist_tracks" as the entry read returns it.
struct EntryRow {
    qint64 position = 0;
    // Own-track entries carry track_id, and catalog songs carry am_catalog_id; fetchItems skips a
    // row that has neither usable.
    std::optional<qint64> track_id;
    std::optional<QString> source;
    std::optional<QString> am_catalog_id;

    static EntryRow fromJson(const QJsonObject &row)
    {
        EntryRow entry;
        entry.position = json::required<qint64>(row, QStringLiteral("position"));
        entry.track_id = json::optional<qint64>(row, QStringLiteral("track_id"));
        entry.source = json::optional<QString>(row, QStringLiteral("source"));
        entry.am_catalog_id = json::optional<QString>(row, QStringLiteral("am_catalog_id"));
        return entry;
    }

    // A row marked apple_music but without a catalog id does not count here, and falls through to
    // the track_id check in fetchItems.
    bool isAppleMusic() const { return source == kSourceAppleMusic && am_catalog_id.has_value(); }
};

struct Pos {
    qint64 position = 0;

    static Pos fromJson(const QJsonObject &row) { return Pos{json::required<qint64>(row, QStringLiteral("position"))}; }
};

struct EntryInsert {
    QString playlist_id;
    std::optional<qint64> track_id;
    qint64 position = 0;
    QString source;
    QString am_catalog_id;

    QJsonObject toJson() const
    {
        QJsonObject object;
        json::put(object, QStringLiteral("playlist_id"), playlist_id);
        // track_id goes through putOptional because the catalog-song adds in this file pass no
        // track id.
        json::putOptional(object, QStringLiteral("track_id"), track_id);
        json::put(object, QStringLiteral("position"), position);
        json::put(object, QStringLiteral("source"), source);
        json::put(object, QStringLiteral("am_catalog_id"), am_catalog_id);
        return object;
    }
};

// Drops repeated texts and keeps each first occurrence in its place: ["a", "b", "a"] gives the
// values a, b.
QList<Value> uniqueValues(const QList<QString> &texts)
{
    QList<Value> values;
    QSet<QString> seen;
    for (const QString &text : texts) {
        if (seen.contains(text))
            continue;
        seen.insert(text);
        values.append(Value(text));
    }
    return values;
}

QList<QString> textsOf(const QList<Value> &values)
{
    QList<QString> texts;
    for (const Value &value : values)
        texts.append(value.text());
    return texts;
}

// The cache rows of the songs, keyed by catalog id; the first row read of an id stands.
QCoro::Task<QHash<QString, AmTrackCacheRow>> lookUpSongs(BackendClient *client, AppleMusicCacheService *cache,
                                                         QList<QString> catalogIDs, CancellationToken token)
{
    QHash<QString, AmTrackCacheRow> rows;
    if (catalogIDs.isEmpty())
        co_return rows;
    // With a cache service, this builder only sizes the runs; the cache service makes its own
    // request for each run.
    const auto build = [client](const QList<Value> &ids) {
        return client->from(kCache).select().in(QStringLiteral("catalog_id"), ids);
    };
    const QList<Value> ids = uniqueValues(catalogIDs);
    if (cache) {
        // The cache service reads all its ids in one query; a long playlist asks it per run.
        for (const QList<Value> &run : splitForUrl(ids, build)) {
            auto pending = cache->cachedRows(textsOf(run), kStorefront);
            const QHash<QString, AmTrackCacheRow> part = co_await std::move(pending);
            // cachedRows takes no token, so cancellation is checked after each run.
            token.throwIfCancelled();
            for (auto it = part.constBegin(); it != part.constEnd(); ++it) {
                if (!rows.contains(it.key()))
                    rows.insert(it.key(), it.value());
            }
        }
        co_return rows;
    }
    // Without a cache service, the cache table is read directly in URL-sized chunks.
    auto pending = executeInChunks(ids, build, token);
    const QJsonArray read = co_await std::move(pending);
    for (const QJsonObject &object : json::objects(read, kCache)) {
        const AmTrackCacheRow row = AmTrackCacheRow::fromJson(object);
        if (!rows.contains(row.catalogId))
            rows.insert(row.catalogId, row);
    }
    co_return rows;
}

// The query is taken by value so that it lives in the coroutine frame across the await.
QCoro::Task<QList<Playlist>> readPlaylists(Query query, CancellationToken token)
{
    auto pending = query.execute(token);
    const QJsonArray rows = co_await std::move(pending);
    co_return mapPlaylists(rows);
}

// A ready empty result for the non-coroutine methods that must still return a task.
QCoro::Task<QList<Playlist>> noPlaylists()
{
    co_return QList<Playlist>();
}

QCoro::Task<void> nothing()
{
    co_return;
}

// The reply rows are not checked, so a filter that matches nothing still succeeds.
QCoro::Task<void> sendIgnoringReply(Query query, CancellationToken token)
{
    auto pending = query.execute(token);
    co_await std::move(pending);
}

// Deletes with the removed rows asked back; none back means nothing was removed.
QCoro::Task<void> removeEntries(Query query, CancellationToken token)
{
    auto pending = query.execute(token);
    const QJsonArray removed = co_await std::move(pending);
    if (removed.isEmpty())
        throw PlaylistServiceError::removeFailed();
}

// Rethrows the stored exception to inspect its type: a BackendError is asked whether it mentions
// the code, any other std::exception has its message text searched, and anything else counts as no
// duplicate.
bool isDuplicateKey(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BackendError &error) {
        return error.mentions(QStringLiteral("23505"));
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what()).contains(QStringLiteral("23505"));
    } catch (...) {
        return false;
    }
}

} // namespace

// All three cases share the type name passed first and differ only by case name and message.
PlaylistServiceError::PlaylistServiceError(const char *caseName, const char *message)
    : UserFacingError(QStringLiteral("PlaylistServiceError"), QString::fromUtf8(caseName), QString::fromUtf8(message))
{
}

PlaylistServiceError PlaylistServiceError::createFailed()
{
    return PlaylistServiceError("createFailed", "プレイリストを作成できませんでした");
}

PlaylistServiceError PlaylistServiceError::removeFailed()
{
    return PlaylistServiceError("removeFailed", "曲を削除できませんでした。権限がないか、既に削除されています");
}

PlaylistServiceError PlaylistServiceError::addFailed()
{
    return PlaylistServiceError("addFailed", "曲を追加できませんでした");
}

PlaylistsService::PlaylistsService(BackendClient &client, CatalogService &catalog)
    : m_client(&client)
    , m_catalog(&catalog)
{
}

// Newest first by created_at, with null creation times last; readPlaylists runs the query and maps
// the rows.
QCoro::Task<QList<Playlist>> PlaylistsService::fetchMyPlaylists(QUuid ownerID, CancellationToken token) const
{
    Query query = m_client->from(kPlaylists).select(kPlaylistColumns).eq(QStringLiteral("owner_id"), ownerID)
                      .order(QStringLiteral("created_at"), Desc, Nulls::Last);
    return readPlaylists(std::move(query), std::move(token));
}

QCoro::Task<QList<Playlist>> PlaylistsService::fetchSavedPlaylists(QUuid profileID, CancellationToken token) const
{
    BackendClient *client = m_client;
    // Saves are read newest first, and the result keeps that order.
    auto reading = client->from(kSaves).select(QStringLiteral("playlist_id, created_at"))
                       .eq(QStringLiteral("profile_id"), profileID)
                       .order(QStringLiteral("created_at"), Desc, Nulls::Last).execute(token);
    const QJsonArray saves = co_await std::move(reading);
    QList<QString> savedIDs;
    for (const QJsonObject &row : json::objects(saves, kSaves))
        savedIDs.append(SaveIDRow::fromJson(row).playlist_id);
    if (savedIDs.isEmpty())
        co_return QList<Playlist>();

    // Playlists are fetched in URL-sized chunks by id, and an id saved twice is requested only
    // once.
    auto fetching = executeInChunks(uniqueValues(savedIDs), [client](const QList<Value> &ids) {
        return client->from(kPlaylists).select(kPlaylistColumns).in(QStringLiteral("id"), ids);
    }, token);
    const QJsonArray rows = co_await std::move(fetching);
    QHash<QString, Playlist> byID;
    for (const Playlist &playlist : mapPlaylists(rows))
        byID.insert(playlist.id, playlist);

    QList<Playlist> saved;
    // Walking the save ids restores the save order. A playlist the read did not return is left
    // out, and an id saved twice appears twice.
    for (const QString &id : savedIDs) {
        const auto found = byID.constFind(id);
        if (found != byID.constEnd())
            saved.append(*found);
    }
    co_return saved;
}

QCoro::Task<QList<LibraryPlaylist>> PlaylistsService::fetchLibraryPlaylists(QUuid ownerID, CancellationToken token) const
{
    // The rest of the coroutine uses only this copy of the service, not the object it was called
    // on.
    const PlaylistsService service = *this;
    auto owning = service.fetchMyPlaylists(ownerID, token);
    // A failure reading the owned playlists propagates; only the saved read may fail quietly.
    const QList<Playlist> owned = co_await std::move(owning);

    QList<Playlist> saved;
    try {
        auto saving = service.fetchSavedPlaylists(ownerID, token);
        saved = co_await std::move(saving);
    } catch (...) {
        // The library still shows the user's own playlists when the saved ones cannot be read.
        if (isCancellationError(std::current_exception()))
            throw;
        log::dropped(log::library(), "reading the saved playlists");
    }

    QList<LibraryPlaylist> library;
    QSet<QString> seen;
    // Owned playlists come first and win over saved ones: owned A and B with saved B and C give A
    // and B as Owned, then C as Saved.
    for (const Playlist &playlist : owned) {
        if (seen.contains(playlist.id))
            continue;
        seen.insert(playlist.id);
        library.append(LibraryPlaylist{playlist, LibraryPlaylistSource::Owned});
    }
    for (const Playlist &playlist : saved) {
        if (seen.contains(playlist.id))
            continue;
        seen.insert(playlist.id);
        library.append(LibraryPlaylist{playlist, LibraryPlaylistSource::Saved});
    }
    co_return library;
}

QCoro::Task<QList<Playlist>> PlaylistsService::fetchPublicPlaylists(qint64 limit, CancellationToken token) const
{
    Query query = m_client->from(kPlaylists).select(kPlaylistColumns).eq(QStringLiteral("is_public"), true)
                      .order(QStringLiteral("created_at"), Desc, Nulls::Last).limit(limit);
    return readPlaylists(std::move(query), std::move(token));
}

QCoro::Task<QList<Playlist>> PlaylistsService::searchPublicPlaylists(QString text, qint64 limit,
                                                                    CancellationToken token) const
{
    // When anyColumnContains yields no filter, nothing is requested and the answer is empty.
    const auto matches = anyColumnContains(text, {QStringLiteral("title"), QStringLiteral("description")});
    if (!matches)
        return noPlaylists();
    Query query = m_client->from(kPlaylists).select(kPlaylistColumns).eq(QStringLiteral("is_public"), true)
                      .or_(*matches)
                      .order(QStringLiteral("created_at"), Desc, Nulls::Last).limit(limit);
    return readPlaylists(std::move(query), std::move(token));
}

QCoro::Task<std::optional<Playlist>> PlaylistsService::fetchPlaylist(QString id, CancellationToken token) const
{
    // Reads at most one row; an id that matches nothing gives nullopt rather than an error.
    auto reading = readPlaylists(m_client->from(kPlaylists).select(kPlaylistColumns).eq(QStringLiteral("id"), id)
                                     .limit(1),
                                 token);
    const QList<Playlist> playlists = co_await std::move(reading);
    if (playlists.isEmpty())
        co_return std::nullopt;
    co_return playlists.first();
}

QCoro::Task<QString> PlaylistsService::createPlaylist(QUuid ownerID, QString title, CancellationToken token) const
{
    // The insert asks back the new id; an empty reply becomes createFailed.
    auto inserting = m_client->from(kPlaylists).insert(Insert{ownerID, title, true}.toJson())
                         .select(QStringLiteral("id")).execute(token);
    const QJsonArray rows = co_await std::move(inserting);
    const QList<QJsonObject> objects = json::objects(rows, kPlaylists);
    if (objects.isEmpty())
        throw PlaylistServiceError::createFailed();
    co_return Row::fromJson(objects.first()).id;
}

QCoro::Task<void> PlaylistsService::deletePlaylist(QString id, CancellationToken token) const
{
    // Deleting an id that matches no playlist does not fail, because the reply is never checked.
    return sendIgnoringReply(m_client->from(kPlaylists).deleteRows().eq(QStringLiteral("id"), id), std::move(token));
}

QCoro::Task<void> PlaylistsService::setPublic(QString playlistID, bool isPublic, CancellationToken token) const
{
    return sendIgnoringReply(m_client->from(kPlaylists).update(Patch{isPublic}.toJson())
                                 .eq(QStringLiteral("id"), playlistID),
                             std::move(token));
}

QCoro::Task<QList<PlayerQueueEntry>> PlaylistsService::fetchItems(QString playlistID, AppleMusicCacheService *cache,
                                                                  CancellationToken token) const
{
    BackendClient *client = m_client;
    CatalogService *catalog = m_catalog;
    // Entries come in ascending position, so the queue keeps the playlist's order.
    auto reading = client->from(kEntries).select(QStringLiteral("position, track_id, source, am_catalog_id"))
                       .eq(QStringLiteral("playlist_id"), playlistID).order(QStringLiteral("position")).execute(token);
    const QJsonArray read = co_await std::move(reading);
    QList<EntryRow> rows;
    for (const QJsonObject &object : json::objects(read, kEntries))
        rows.append(EntryRow::fromJson(object));

    QList<QString> catalogIDs;
    for (const EntryRow &row : rows) {
        if (row.isAppleMusic())
            catalogIDs.append(*row.am_catalog_id);
    }
    // All catalog songs are looked up in one batch before the loop; with a null cache this reads
    // the cache table directly.
    auto looking = lookUpSongs(client, cache, catalogIDs, token);
    const QHash<QString, AmTrackCacheRow> songs = co_await std::move(looking);

    QList<PlayerQueueEntry> entries;
    for (const EntryRow &row : rows) {
        if (row.isAppleMusic()) {
            const auto found = songs.constFind(*row.am_catalog_id);
            // A song that is missing from the cache, or marked unavailable, is left out of the
            // queue without an error.
            if (found != songs.constEnd() && found->isAvailable)
                entries.append(PlayerQueueEntry::appleMusic(found->song()));
            continue;
        }
        if (!row.track_id)
            continue;
        try {
            // Own tracks are fetched one at a time, in entry order.
            auto fetching = catalog->fetchTrack(*row.track_id, token);
            entries.append(PlayerQueueEntry::kestro(co_await std::move(fetching)));
        } catch (...) {
            // A hidden or deleted track leaves only its own entry out; a cancelled read must not
            // pass for a shorter playlist.
            if (isCancellationError(std::current_exception()))
                throw;
            log::dropped(log::library(), "reading a playlist entry's track");
        }
    }
    co_return entries;
}

QCoro::Task<void> PlaylistsService::addAppleMusicSong(QString playlistID, QString catalogID,
                                                      AppleMusicCacheService &cache, CancellationToken token) const
{
    // Surrounding whitespace is trimmed, and a blank id returns without any request.
    const QString id = catalogID.trimmed();
    if (id.isEmpty())
        co_return;
    BackendClient *client = m_client;
    // The song is cached before any entry is written; this call takes no token, so cancellation is
    // checked right after it.
    auto caching = cache.fetchTrack(id, kStorefront, false);
    co_await std::move(caching);
    token.throwIfCancelled();

    // With kAddRetries at 2, up to three inserts are tried.
    for (int attempt = 0; attempt <= kAddRetries; ++attempt) {
        auto reading = client->from(kEntries).select(QStringLiteral("position"))
                           .eq(QStringLiteral("playlist_id"), playlistID)
                           .order(QStringLiteral("position"), Desc, Nulls::Last).limit(1).execute(token);
        const QJsonArray last = co_await std::move(reading);
        const QList<QJsonObject> lastRows = json::objects(last, kEntries);
        // The next position is one past the highest, so a highest position of 4 gives 5; an empty
        // playlist starts at 0.
        const qint64 position = lastRows.isEmpty() ? 0 : Pos::fromJson(lastRows.first()).position + 1;

        // The failure is kept and handled after the catch block, because co_await cannot appear
        // inside a handler.
        std::exception_ptr failure;
        try {
            const EntryInsert insert{playlistID, std::nullopt, position, kSourceAppleMusic, id};
            auto inserting = client->from(kEntries).insert(insert.toJson()).execute(token);
            co_await std::move(inserting);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        // Any error other than a duplicate key ends the add with that error.
        if (!isDuplicateKey(failure))
            std::rethrow_exception(failure);

        // A duplicate key means the song is there already, or another add took this position
        // between the read and the insert; only the first is done.
        auto checking = client->from(kEntries).select(QStringLiteral("position"))
                            .eq(QStringLiteral("playlist_id"), playlistID)
                            .eq(QStringLiteral("source"), kSourceAppleMusic)
                            .eq(QStringLiteral("am_catalog_id"), id).limit(1).execute(token);
        const QJsonArray present = co_await std::move(checking);
        if (!present.isEmpty())
            co_return;
    }
    // Every attempt hit a duplicate key, yet the song never turned up in the playlist.
    throw PlaylistServiceError::addFailed();
}

QCoro::Task<void> PlaylistsService::removeTrack(QString playlistID, qint64 trackID, CancellationToken token) const
{
    // Only kestro-source entries match, and every entry of that track in the playlist is deleted;
    // selecting track_id asks the deleted rows back so removeEntries can detect that nothing was
    // removed.
    Query query = m_client->from(kEntries).deleteRows().eq(QStringLiteral("playlist_id"), playlistID)
                      .eq(QStringLiteral("source"), kSourceKestro).eq(QStringLiteral("track_id"), trackID)
                      .select(QStringLiteral("track_id"));
    return removeEntries(std::move(query), std::move(token));
}

QCoro::Task<void> PlaylistsService::removeAppleMusicSong(QString playlistID, QString catalogID,
                                                         CancellationToken token) const
{
    const QString id = catalogID.trimmed();
    // A blank id returns a ready task, so nothing is requested and the remove does not fail.
    if (id.isEmpty())
        return nothing();
    Query query = m_client->from(kEntries).deleteRows().eq(QStringLiteral("playlist_id"), playlistID)
                      .eq(QStringLiteral("source"), kSourceAppleMusic).eq(QStringLiteral("am_catalog_id"), id)
                      .select(QStringLiteral("am_catalog_id"));
    return removeEntries(std::move(query), std::move(token));
}

QCoro::Task<QList<Track>> PlaylistsService::ownTracks(QString playlistID, CancellationToken token) const
{
    // No cache service is passed, so catalog songs are resolved from the cache table directly and
    // then dropped by the own-track filter below.
    auto fetching = fetchItems(std::move(playlistID), nullptr, std::move(token));
    const QList<PlayerQueueEntry> entries = co_await std::move(fetching);
    QList<Track> tracks;
    for (const PlayerQueueEntry &entry : entries) {
        if (entry.isKestro())
            tracks.append(entry.track());
    }
    co_return tracks;
}

} // namespace kestro
