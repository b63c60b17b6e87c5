/*
 * Records plays through two backend procedures and reads recent plays back as a mixed list of
 * Apple Music songs and the application's own tracks. recent() reads "play_history" newest first,
 * gathers the Apple Music catalog ids, resolves them all with one "am_track_cache" query, and
 * fetches each own track in turn from CatalogService, keeping the history's order. Recording goes
 * through callBoolean, which turns every failure into false. The RecentHistoryItem helpers build
 * items of either kind, give each a stable id and hash, and map an Apple Music item onto an
 * AmChartEntry.
 */
#include "services/applemusic/AmPlayHistoryService.h"

#include "backend/BackendClient.h"
#include "base/ErrorHelpers.h"
#include "base/Json.h"
#include "base/Log.h"
#include "models/AmTrackCacheRow.h"
#include "models/Hashing.h"
#include "services/catalog/CatalogService.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

namespace kestro {

using backend::Desc;
using backend::Value;

namespace {

// The "source" value that marks a history row as an Apple Music play; isAppleMusic compares
// against it.
const QString kAppleMusicSource = QStringLiteral("apple_music");

// A row of "play_history".
struct Row {
    QString played_at;
    std::optional<QString> source;
    std::optional<qint64> track_id;
    std::optional<QString> am_catalog_id;

    // Only played_at is read as required; source, track_id and am_catalog_id may each be absent.
    static Row fromJson(const QJsonObject &object)
    {
        Row row;
        row.played_at = json::required<QString>(object, QStringLiteral("played_at"));
        row.source = json::optional<QString>(object, QStringLiteral("source"));
        row.track_id = json::optional<qint64>(object, QStringLiteral("track_id"));
        row.am_catalog_id = json::optional<QString>(object, QStringLiteral("am_catalog_id"));
        return row;
    }

    // Both parts must hold: a row whose source is "apple_music" but has no catalog id takes the
    // own-track path in recent(), and drops out there when it has no track_id either.
    bool isAppleMusic() const { return source == kAppleMusicSource && am_catalog_id.has_value(); }
};

// A reply that is not a boolean counts as false, and so does any exception, cancellation included,
// because the catch takes everything.
QCoro::Task<bool> callBoolean(backend::BackendClient *client, QString procedure, QJsonObject arguments)
{
    try {
        auto pending = client->rpc(procedure, arguments).value();
        const QJsonValue reply = co_await std::move(pending);
        if (!reply.isBool())
            co_return false;
        co_return reply.toBool();
    } catch (...) {
        // Play counts are best effort; playback never waits on or fails for them.
        log::dropped(log::appleMusic(), "recording a play");
    }
    co_return false;
}

// Stops at the first row that is not a JSON object and throws DecodeError naming the table, so one
// malformed row fails the whole list.
template <typename T>
QList<T> decodeArray(const QJsonArray &rows, T (*decode)(const QJsonObject &), const char *table)
{
    QList<T> out;
    out.reserve(rows.size());
    for (const QJsonValue &row : rows) {
        if (!row.isObject())
            throw DecodeError(QStringLiteral("a row of \"%1\" is not a JSON object").arg(QLatin1String(table)));
        out.append(decode(row.toObject()));
    }
    return out;
}

} // namespace

RecentHistoryItem RecentHistoryItem::kestro(QString playedAt, Track track)
{
    RecentHistoryItem item;
    item.kind = Kind::Kestro;
    item.playedAt = std::move(playedAt);
    item.track = std::move(track);
    return item;
}

RecentHistoryItem RecentHistoryItem::appleMusic(QString playedAt, QString catalogId, QString title, QString artistName,
                                                std::optional<QString> artworkUrlTemplate, std::optional<QString> bgColor,
                                                std::optional<QString> previewUrl, std::optional<qint64> durationMs,
                                                bool isAvailable)
{
    RecentHistoryItem item;
    item.kind = Kind::AppleMusic;
    item.playedAt = std::move(playedAt);
    item.catalogId = std::move(catalogId);
    item.title = std::move(title);
    item.artistName = std::move(artistName);
    item.artworkUrlTemplate = std::move(artworkUrlTemplate);
    item.bgColor = std::move(bgColor);
    item.previewUrl = std::move(previewUrl);
    item.durationMs = durationMs;
    item.isAvailable = isAvailable;
    return item;
}

// The prefix keeps the two kinds apart, and playedAt keeps repeated plays of the same song apart.
// For example, own track 42 played at time T gives "k:42:T", and catalog id X played at T gives
// "am:X:T".
QString RecentHistoryItem::id() const
{
    if (kind == Kind::Kestro)
        return QStringLiteral("k:") + QString::number(track.id) + QLatin1Char(':') + playedAt;
    return QStringLiteral("am:") + catalogId + QLatin1Char(':') + playedAt;
}

// Own tracks have no chart form. An Apple Music item gets position 0, and its play time stands in
// as fetchedAt.
std::optional<AmChartEntry> RecentHistoryItem::amChartEntry() const
{
    if (kind == Kind::Kestro)
        return std::nullopt;
    AmChartEntry entry;
    entry.position = 0;
    entry.catalogId = catalogId;
    entry.title = title;
    entry.artistName = artistName;
    entry.artworkUrlTemplate = artworkUrlTemplate;
    entry.bgColor = bgColor;
    entry.previewUrl = previewUrl;
    entry.isAvailable = isAvailable;
    entry.durationMs = durationMs;
    entry.fetchedAt = playedAt;
    return entry;
}

// Every field is hashed whatever the kind, including the track of an Apple Music item and the
// catalog fields of an own one.
size_t qHash(const RecentHistoryItem &i, size_t seed) noexcept
{
    return hashing::Hasher(seed)
        .add(int(i.kind)).add(i.playedAt).add(qHash(i.track)).add(i.catalogId).add(i.title).add(i.artistName)
        .add(i.artworkUrlTemplate).add(i.bgColor).add(i.previewUrl).add(i.durationMs).add(i.isAvailable)
        .result();
}

AmPlayHistoryService::AmPlayHistoryService(backend::BackendClient &client, CatalogService &catalog)
    : m_client(&client)
    , m_catalog(&catalog)
{
}

QCoro::Task<bool> AmPlayHistoryService::recordPlay(qint64 trackID) const
{
    return callBoolean(m_client, QStringLiteral("record_play"), QJsonObject{{QStringLiteral("p_track_id"), trackID}});
}

QCoro::Task<bool> AmPlayHistoryService::recordAppleMusicPlay(QString catalogID) const
{
    return callBoolean(m_client, QStringLiteral("record_am_play"),
                       QJsonObject{{QStringLiteral("p_am_catalog_id"), catalogID}});
}

QCoro::Task<QList<RecentHistoryItem>> AmPlayHistoryService::recent(qint64 limit, CancellationToken token) const
{
    // The pointers are copied before the first suspension, so the later steps do not read them
    // through this.
    backend::BackendClient *client = m_client;
    CatalogService *catalog = m_catalog;
    auto pendingHistory = client->from(QStringLiteral("play_history"))
                              .select(QStringLiteral("played_at, source, track_id, am_catalog_id"))
                              .order(QStringLiteral("played_at"), Desc)
                              .limit(limit)
                              .execute(token);
    const QJsonArray historyRows = co_await std::move(pendingHistory);
    // A decode failure here throws before any cache or catalog request is made.
    const QList<Row> rows = decodeArray<Row>(historyRows, &Row::fromJson, "play_history");

    // A song played several times appears here several times; the list is passed to the filter as
    // it is.
    QList<Value> amIds;
    for (const Row &row : rows) {
        if (row.isAppleMusic())
            amIds.append(*row.am_catalog_id);
    }
    QHash<QString, AmTrackCacheRow> cache;
    // With no Apple Music rows, the cache query is skipped and only own-track fetches follow.
    if (!amIds.isEmpty()) {
        auto pendingCache = client->from(QStringLiteral("am_track_cache"))
                                .select()
                                .in(QStringLiteral("catalog_id"), amIds)
                                .execute(token);
        const QJsonArray cacheRows = co_await std::move(pendingCache);
        // From here on, songs are looked up by catalog id.
        cache = AmTrackCacheRow::firstByCatalogId(cacheRows);
    }

    QList<RecentHistoryItem> items;
    for (const Row &row : rows) {
        if (row.isAppleMusic()) {
            const QString &id = *row.am_catalog_id;
            const auto found = cache.constFind(id);
            // A song with no cache row still shows: its catalog id stands in as the title, the
            // artist is empty, and it is marked available.
            if (found == cache.constEnd()) {
                items.append(RecentHistoryItem::appleMusic(row.played_at, id, id, QString(), std::nullopt,
                                                           std::nullopt, std::nullopt, std::nullopt, true));
            } else {
                const AmTrackCacheRow &c = *found;
                // A cached row without a title falls back to the catalog id, and one without an
                // artist falls back to an empty string; the other fields are copied as they are.
                items.append(RecentHistoryItem::appleMusic(row.played_at, id, c.title.value_or(id),
                                                           c.artistName.value_or(QString()), c.artworkUrlTemplate,
                                                           c.bgColor, c.previewUrl, c.durationMs, c.isAvailable));
            }
        } else if (row.track_id) {
            // Each own track is awaited before the next, so N own plays cost N sequential catalog
            // requests. A row that is neither Apple Music nor has a track_id adds nothing.
            try {
                auto pendingTrack = catalog->fetchTrack(*row.track_id, token);
                Track track = co_await std::move(pendingTrack);
                items.append(RecentHistoryItem::kestro(row.played_at, std::move(track)));
            } catch (...) {
                // A hidden or deleted track drops out of the history; the rest still shows. A
                // cancelled read ends the whole history.
                if (isCancellationError(std::current_exception()))
                    throw;
                log::dropped(log::appleMusic(), "reading a played track for the history");
            }
        }
    }
    co_return items;
}

} // namespace kestro
