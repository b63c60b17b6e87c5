/*
 * Reads and changes rows of the backend's "tracks" table through the client's query builder and
 * turns them into Track values. Every read selects kTrackColumns, leaves out soft-hidden rows and
 * maps each JSON row through TrackRowDTO::fromJson and toTrack. The browsing and search reads also
 * require is_public. The popular list then passes through trendingSelection, which picks and marks
 * the trending tracks. Writes ask for the changed rows back and turn an empty answer into
 * CatalogError::notFound, so an id that matches nothing fails instead of passing silently.
 */
#include "services/catalog/CatalogService.h"

#include "backend/BackendClient.h"
#include "backend/rest/Query.h"
#include "base/IsoDate.h"
#include "base/Json.h"
#include "services/catalog/TextSearch.h"

#include <QJsonArray>
#include <QJsonObject>

namespace kestro {

using backend::Desc;
using backend::Nulls;
using backend::Query;
using backend::Returning;
using backend::Value;

namespace {

const QString kTable = QStringLiteral("tracks");

// Every read asks for exactly these columns, the creator embedded through its foreign key.
const QString kTrackColumns = QStringLiteral(
    "id, title, genre, art, audio_path, duration_seconds, play_count, like_count, rating_avg, description, "
    "is_public, created_at, creator_id, creation_origin, creator:profiles!tracks_creator_id_fkey(display_name, handle)");

// A row of "tracks" as the reads return it.
struct TrackRowDTO {
    qint64 id = 0;
    QString title;
    QString genre;
    std::optional<QString> art;
    std::optional<QString> audio_path;
    qint64 duration_seconds = 0;
    qint64 play_count = 0;
    qint64 like_count = 0;
    std::optional<double> rating_avg;
    std::optional<QString> description;
    std::optional<bool> is_public;
    std::optional<QString> created_at;
    std::optional<QUuid> creator_id;
    std::optional<QString> creation_origin;
    std::optional<QString> creator_display_name;
    std::optional<QString> creator_handle;

    static TrackRowDTO fromJson(const QJsonObject &row)
    {
        using json::optional;
        using json::required;
        TrackRowDTO dto;
        dto.id = required<qint64>(row, QStringLiteral("id"));
        dto.title = required<QString>(row, QStringLiteral("title"));
        dto.genre = required<QString>(row, QStringLiteral("genre"));
        dto.art = optional<QString>(row, QStringLiteral("art"));
        dto.audio_path = optional<QString>(row, QStringLiteral("audio_path"));
        dto.duration_seconds = required<qint64>(row, QStringLiteral("duration_seconds"));
        dto.play_count = required<qint64>(row, QStringLiteral("play_count"));
        dto.like_count = required<qint64>(row, QStringLiteral("like_count"));
        dto.rating_avg = optional<double>(row, QStringLiteral("rating_avg"));
        dto.description = optional<QString>(row, QStringLiteral("description"));
        dto.is_public = optional<bool>(row, QStringLiteral("is_public"));
        dto.created_at = optional<QString>(row, QStringLiteral("created_at"));
        // A creator_id that is present but not a UUID goes to json::failKey instead of being
        // stored, because QUuid gives a null id for text it cannot parse.
        if (const auto creator = optional<QString>(row, QStringLiteral("creator_id"))) {
            const QUuid id(*creator);
            if (id.isNull())
                json::failKey(QStringLiteral("creator_id"), "is not a UUID");
            dto.creator_id = id;
        }
        dto.creation_origin = optional<QString>(row, QStringLiteral("creation_origin"));
        // The embedded creator comes from the profiles join named in kTrackColumns. When it is
        // absent, name and handle stay empty and toTrack turns them into empty strings.
        if (const auto creator = optional<QJsonObject>(row, QStringLiteral("creator"))) {
            dto.creator_display_name = optional<QString>(*creator, QStringLiteral("display_name"));
            dto.creator_handle = optional<QString>(*creator, QStringLiteral("handle"));
        }
        return dto;
    }

    // Defaults for absent columns: empty art, rating 0.0, and public when is_public is missing.
    // isTrending comes from the caller, because only trendingSelection decides it.
    Track toTrack(bool isTrending) const
    {
        Track track;
        track.id = id;
        track.title = title;
        track.creatorID = creator_id;
        track.creatorName = creator_display_name.value_or(QString());
        track.creatorHandle = creator_handle.value_or(QString());
        track.genre = genre;
        track.art = art.value_or(QString());
        track.audioPath = audio_path;
        track.durationSeconds = duration_seconds;
        track.playCount = play_count;
        track.likeCount = like_count;
        track.ratingAvg = rating_avg.value_or(0.0);
        track.description = description;
        track.isTrending = isTrending;
        track.isPublic = is_public.value_or(true);
        // An unreadable timestamp only loses the date, not the track.
        if (created_at)
            track.createdAt = parseIsoDate(*created_at);
        track.creationOrigin = creation_origin;
        return track;
    }
};

// The change of a track's visibility or details; absent fields are left out, never sent as null.
struct Patch {
    std::optional<QString> title;
    std::optional<QString> genre;
    std::optional<QString> description;
    std::optional<bool> is_public;

    QJsonObject toJson() const
    {
        QJsonObject object;
        json::putOptional(object, QStringLiteral("title"), title);
        json::putOptional(object, QStringLiteral("genre"), genre);
        json::putOptional(object, QStringLiteral("description"), description);
        json::putOptional(object, QStringLiteral("is_public"), is_public);
        return object;
    }
};

// A single row that is not an object fails the whole read with DecodeError, and no partial list is
// returned. Every track starts with isTrending false.
QList<Track> mapRows(const QJsonArray &rows)
{
    QList<Track> tracks;
    tracks.reserve(rows.size());
    for (const QJsonValue &row : rows) {
        if (!row.isObject())
            throw DecodeError(QStringLiteral("a row of \"tracks\" is not a JSON object"));
        tracks.append(TrackRowDTO::fromJson(row.toObject()).toTrack(false));
    }
    return tracks;
}

// The query and token are taken by value, so they live in the coroutine frame until execute
// finishes.
QCoro::Task<QList<Track>> readTracks(Query query, CancellationToken token)
{
    auto pending = query.execute(token);
    const QJsonArray rows = co_await std::move(pending);
    co_return mapRows(rows);
}

// The threshold in trendingSelection depends on the descending play_count order that fetchTracks
// gives this query.
QCoro::Task<QList<Track>> readPopular(Query query, CancellationToken token)
{
    auto pending = readTracks(std::move(query), std::move(token));
    QList<Track> tracks = co_await std::move(pending);
    co_return CatalogService::trendingSelection(std::move(tracks));
}

// Callers pair this with limit(1). An empty result becomes CatalogError::notFound, and that
// includes a row the query filtered out as soft-hidden.
QCoro::Task<Track> readOne(Query query, CancellationToken token)
{
    auto pending = readTracks(std::move(query), std::move(token));
    const QList<Track> tracks = co_await std::move(pending);
    if (tracks.isEmpty())
        throw CatalogError::notFound();
    co_return tracks.first();
}

// Writes ask for the changed rows: none back means nothing was changed.
QCoro::Task<void> change(Query query, CancellationToken token)
{
    auto pending = query.execute(token);
    const QJsonArray rows = co_await std::move(pending);
    if (rows.isEmpty())
        throw CatalogError::notFound();
}

// An already finished task for requests that need no query, so callers await the same type either
// way.
QCoro::Task<QList<Track>> noTracks()
{
    co_return QList<Track>();
}

} // namespace

CatalogError::CatalogError(const char *caseName, const char *message)
    : UserFacingError(QStringLiteral("CatalogError"), QString::fromUtf8(caseName), QString::fromUtf8(message))
{
}

CatalogError CatalogError::notFound()
{
    return CatalogError("notFound", "楽曲が見つかりません");
}

CatalogService::CatalogService(backend::BackendClient &client)
    : m_client(&client)
{
}

QCoro::Task<Track> CatalogService::fetchTrack(qint64 id, CancellationToken token) const
{
    // There is no is_public filter here: a private track can be fetched by id, but a soft-hidden
    // one never can.
    Query query = m_client->from(kTable).select(kTrackColumns).eq(QStringLiteral("id"), id)
                      .eq(QStringLiteral("soft_hidden"), false).limit(1);
    return readOne(std::move(query), std::move(token));
}

QCoro::Task<QList<Track>> CatalogService::fetchTracks(TrackSort sort, qint64 limit, CancellationToken token) const
{
    // Newest sorts by created_at and Popular by play_count, both with nulls last. Only Popular
    // then goes through the trending selection.
    const QString column = sort == TrackSort::Newest ? QStringLiteral("created_at") : QStringLiteral("play_count");
    Query query = m_client->from(kTable).select(kTrackColumns).eq(QStringLiteral("soft_hidden"), false)
                      .eq(QStringLiteral("is_public"), true).order(column, Desc, Nulls::Last).limit(limit);
    if (sort == TrackSort::Popular)
        return readPopular(std::move(query), std::move(token));
    return readTracks(std::move(query), std::move(token));
}

QCoro::Task<QList<Track>> CatalogService::fetchTracks(QList<QUuid> creatorIDs, qint64 limit, CancellationToken token) const
{
    // Duplicates are dropped and first-seen order is kept, so [a, b, a] becomes [a, b]. An empty
    // input returns an empty list without a request.
    QList<Value> ids;
    QList<QUuid> seen;
    for (const QUuid &id : creatorIDs) {
        if (seen.contains(id))
            continue;
        seen.append(id);
        ids.append(Value(id));
    }
    if (ids.isEmpty())
        return noTracks();
    Query query = m_client->from(kTable).select(kTrackColumns).eq(QStringLiteral("soft_hidden"), false)
                      .eq(QStringLiteral("is_public"), true).in(QStringLiteral("creator_id"), ids)
                      .order(QStringLiteral("created_at"), Desc, Nulls::Last).limit(limit);
    return readTracks(std::move(query), std::move(token));
}

QCoro::Task<QList<Track>> CatalogService::fetchTracks(QUuid creatorID, CancellationToken token) const
{
    // The creator's own list includes private tracks, has no limit and puts the newest first.
    Query query = m_client->from(kTable).select(kTrackColumns).eq(QStringLiteral("creator_id"), creatorID)
                      .eq(QStringLiteral("soft_hidden"), false)
                      .order(QStringLiteral("created_at"), Desc, Nulls::Last);
    return readTracks(std::move(query), std::move(token));
}

QCoro::Task<QList<Track>> CatalogService::search(QString text, qint64 limit, CancellationToken token) const
{
    // When anyColumnContains gives no filter, no query runs and the result is empty. Otherwise,
    // rows matching on title or genre come back by play count.
    const auto matches = anyColumnContains(text, {QStringLiteral("title"), QStringLiteral("genre")});
    if (!matches)
        return noTracks();
    Query query = m_client->from(kTable).select(kTrackColumns).eq(QStringLiteral("soft_hidden"), false)
                      .eq(QStringLiteral("is_public"), true).or_(*matches)
                      .order(QStringLiteral("play_count"), Desc, Nulls::Last).limit(limit);
    return readTracks(std::move(query), std::move(token));
}

QCoro::Task<QList<Track>> CatalogService::relatedTracks(qint64 excluding, qint64 limit, CancellationToken token) const
{
    // The given id is left out, the rest come by play count, and none are marked trending.
    Query query = m_client->from(kTable).select(kTrackColumns).eq(QStringLiteral("soft_hidden"), false)
                      .eq(QStringLiteral("is_public"), true).neq(QStringLiteral("id"), excluding)
                      .order(QStringLiteral("play_count"), Desc, Nulls::Last).limit(limit);
    return readTracks(std::move(query), std::move(token));
}

QCoro::Task<void> CatalogService::setPublic(qint64 trackID, bool isPublic, CancellationToken token) const
{
    Patch patch;
    patch.is_public = isPublic;
    // Only is_public is sent, so every other column is left as it was.
    Query query = m_client->from(kTable).update(patch.toJson()).eq(QStringLiteral("id"), trackID)
                      .returning(Returning::Representation);
    return change(std::move(query), std::move(token));
}

QCoro::Task<void> CatalogService::updateTrack(qint64 id, QString title, QString genre,
                                              std::optional<QString> description, bool isPublic,
                                              CancellationToken token) const
{
    Patch patch;
    patch.title = std::move(title);
    patch.genre = std::move(genre);
    patch.description = std::move(description);
    patch.is_public = isPublic;
    QJsonObject body = patch.toJson();
    // Patch leaves absent fields out, but here an absent description is sent as an explicit null,
    // so the update clears the stored description.
    if (!patch.description)
        body.insert(QStringLiteral("description"), QJsonValue::Null);
    Query query = m_client->from(kTable).update(body).eq(QStringLiteral("id"), id)
                      .returning(Returning::Representation);
    return change(std::move(query), std::move(token));
}

QCoro::Task<void> CatalogService::deleteTrack(qint64 id, CancellationToken token) const
{
    // Asking for the deleted rows back lets change report notFound when no row had this id.
    Query query = m_client->from(kTable).deleteRows().eq(QStringLiteral("id"), id)
                      .returning(Returning::Representation);
    return change(std::move(query), std::move(token));
}

// Keeps the top 40% by position plus ties: k = floor(n × 0.4), and the threshold is the play count
// at index k − 1. For n = 5 with play counts 90, 50, 50, 10, 5, k is 2, the threshold is 50, and
// 90, 50, 50 are kept. Lists of one or two tracks are kept whole, because for n = 2 the formula
// gives k = 0 and there is no index −1.
QList<Track> CatalogService::trendingSelection(QList<Track> tracks)
{
    const qsizetype n = tracks.size();
    if (n == 0)
        return {};
    if (n <= 2) {
        for (Track &track : tracks)
            track.isTrending = true;
        return tracks;
    }
    const auto k = static_cast<qsizetype>(static_cast<double>(n) * 0.4);
    const qint64 threshold = tracks.at(k - 1).playCount;
    QList<Track> selected;
    // Input order is kept, and tracks below the threshold are removed from the result, not just
    // left unmarked.
    for (Track &track : tracks) {
        if (track.playCount >= threshold) {
            track.isTrending = true;
            selected.append(std::move(track));
        }
    }
    return selected;
}

} // namespace kestro
