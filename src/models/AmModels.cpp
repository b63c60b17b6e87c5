/*
 * Decodes rows of the backend's shared track cache from JSON, and turns cache rows and chart
 * entries into AppleMusicSong values through one helper so both sources fill a song the same way.
 * listFromJson decodes an array in order, and firstByCatalogId builds on it to index rows by song.
 * Each hash function feeds every field of its type into Hasher in a fixed order, so values equal
 * under the defaulted operator== hash alike.
 */
#include "models/AmChartEntry.h"
#include "models/AmTrackCacheRow.h"

#include "base/Json.h"
#include "models/AppleMusicSong.h"
#include "models/Hashing.h"

namespace kestro {

namespace {

// A song from the shared cache's fields (a cache row or a chart entry built on one).
AppleMusicSong cachedSong(const QString &catalogId, const std::optional<QString> &title,
                          const std::optional<QString> &artistName, std::optional<qint64> durationMs,
                          const std::optional<QString> &artworkUrlTemplate, const std::optional<QString> &bgColor,
                          const std::optional<QString> &previewUrl)
{
    AppleMusicSong song;
    song.id = catalogId;
    // A missing title falls back to the catalog id, so a row for "123" with no title shows as
    // "123". A missing artist becomes empty text, and albumName stays unset.
    song.title = title.value_or(catalogId);
    song.artistName = artistName.value_or(QString());
    song.durationMs = durationMs;
    song.artworkUrlTemplate = artworkUrlTemplate;
    song.artworkBgColor = bgColor;
    song.previewUrl = previewUrl;
    return song;
}

} // namespace

AmTrackCacheRow AmTrackCacheRow::fromJson(const QJsonObject &object)
{
    using json::optional;
    using json::required;
    AmTrackCacheRow row;
    row.catalogId = required<QString>(object, QStringLiteral("catalog_id"));
    row.storefront = required<QString>(object, QStringLiteral("storefront"));
    row.title = optional<QString>(object, QStringLiteral("title"));
    row.artistName = optional<QString>(object, QStringLiteral("artist_name"));
    row.durationMs = optional<qint64>(object, QStringLiteral("duration_ms"));
    row.artworkUrlTemplate = optional<QString>(object, QStringLiteral("artwork_url_template"));
    row.bgColor = optional<QString>(object, QStringLiteral("bg_color"));
    row.previewUrl = optional<QString>(object, QStringLiteral("preview_url"));
    row.isAvailable = required<bool>(object, QStringLiteral("is_available"));
    // Read as raw text and not parsed into a date.
    row.fetchedAt = optional<QString>(object, QStringLiteral("fetched_at"));
    row.ratingAvg = optional<double>(object, QStringLiteral("rating_avg"));
    row.ratingStars = optional<double>(object, QStringLiteral("rating_stars"));
    row.reviewCount = optional<qint64>(object, QStringLiteral("review_count"));
    return row;
}

AppleMusicSong AmTrackCacheRow::song() const
{
    return cachedSong(catalogId, title, artistName, durationMs, artworkUrlTemplate, bgColor, previewUrl);
}

QList<AmTrackCacheRow> AmTrackCacheRow::listFromJson(const QJsonArray &rows)
{
    QList<AmTrackCacheRow> out;
    out.reserve(rows.size());
    for (const QJsonValue &row : rows) {
        // A single non-object row fails the whole read; no partial list is returned.
        if (!row.isObject())
            throw DecodeError(QStringLiteral("a row of \"am_track_cache\" is not a JSON object"));
        out.append(fromJson(row.toObject()));
    }
    return out;
}

QHash<QString, AmTrackCacheRow> AmTrackCacheRow::firstByCatalogId(const QJsonArray &rows)
{
    QHash<QString, AmTrackCacheRow> byId;
    // The whole array is decoded before indexing, so a bad row throws even when an earlier row
    // already supplied its catalog id.
    for (const AmTrackCacheRow &row : listFromJson(rows)) {
        // Skips ids already present, because insert would replace the stored row. With rows A from
        // one storefront and then A from another, the first one stays.
        if (!byId.contains(row.catalogId))
            byId.insert(row.catalogId, row);
    }
    return byId;
}

size_t qHash(const AmTrackCacheRow &r, size_t seed) noexcept
{
    // Every stored field takes part, so rows equal under operator== hash alike; a field added to
    // the struct must be added here too.
    return hashing::Hasher(seed)
        .add(r.catalogId).add(r.storefront).add(r.title).add(r.artistName).add(r.durationMs)
        .add(r.artworkUrlTemplate).add(r.bgColor).add(r.previewUrl).add(r.isAvailable)
        .add(r.fetchedAt).add(r.ratingAvg).add(r.ratingStars).add(r.reviewCount)
        .result();
}

QString AmChartEntry::id() const
{
    // Catalog "123" at position 4 gives "123-4".
    return catalogId + QLatin1Char('-') + QString::number(position);
}

QString AmChartEntry::art() const
{
    return appleMusicArtworkText(artworkUrlTemplate, bgColor);
}

AppleMusicSong AmChartEntry::song() const
{
    return cachedSong(catalogId, title, artistName, durationMs, artworkUrlTemplate, bgColor, previewUrl);
}

size_t qHash(const AmChartEntry &e, size_t seed) noexcept
{
    return hashing::Hasher(seed)
        .add(e.position).add(e.catalogId).add(e.title).add(e.artistName)
        .add(e.artworkUrlTemplate).add(e.bgColor).add(e.previewUrl).add(e.isAvailable)
        .add(e.durationMs).add(e.ratingAvg).add(e.chartName).add(e.fetchedAt)
        .result();
}

} // namespace kestro
