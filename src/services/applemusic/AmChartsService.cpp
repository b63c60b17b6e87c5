/*
 * Builds a cached song chart in two reads. The first read takes the chart's positions from
 * "am_chart_cache" in position order. The second takes those ids' cached track details from
 * "am_track_cache" in one request. The results are joined in memory by catalog id, so entries keep
 * chart order, and a position without a track row still appears with only its chart fields. Any
 * row that is not a JSON object fails the whole read with DecodeError.
 */
#include "services/applemusic/AmChartsService.h"

#include "backend/BackendClient.h"
#include "base/Json.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

namespace kestro {

using backend::Asc;
using backend::Value;
using json::optional;
using json::required;

namespace {

// A row of "am_chart_cache".
struct ChartRow {
    qint64 position = 0;
    QString catalog_id;
    std::optional<QString> chart_name;
    QString fetched_at;

    static ChartRow fromJson(const QJsonObject &object)
    {
        ChartRow row;
        row.position = required<qint64>(object, QStringLiteral("position"));
        row.catalog_id = required<QString>(object, QStringLiteral("catalog_id"));
        row.chart_name = optional<QString>(object, QStringLiteral("chart_name"));
        row.fetched_at = required<QString>(object, QStringLiteral("fetched_at"));
        return row;
    }
};

// The columns of "am_track_cache" a chart shows; unlike the full cache row, a missing
// "is_available" is allowed.
struct TrackRow {
    QString catalog_id;
    std::optional<QString> title;
    std::optional<QString> artist_name;
    std::optional<QString> artwork_url_template;
    std::optional<QString> bg_color;
    std::optional<QString> preview_url;
    std::optional<bool> is_available;
    std::optional<qint64> duration_ms;
    std::optional<double> rating_avg;
    std::optional<double> rating_stars;

    static TrackRow fromJson(const QJsonObject &object)
    {
        TrackRow row;
        row.catalog_id = required<QString>(object, QStringLiteral("catalog_id"));
        row.title = optional<QString>(object, QStringLiteral("title"));
        row.artist_name = optional<QString>(object, QStringLiteral("artist_name"));
        row.artwork_url_template = optional<QString>(object, QStringLiteral("artwork_url_template"));
        row.bg_color = optional<QString>(object, QStringLiteral("bg_color"));
        row.preview_url = optional<QString>(object, QStringLiteral("preview_url"));
        row.is_available = optional<bool>(object, QStringLiteral("is_available"));
        row.duration_ms = optional<qint64>(object, QStringLiteral("duration_ms"));
        row.rating_avg = optional<double>(object, QStringLiteral("rating_avg"));
        row.rating_stars = optional<double>(object, QStringLiteral("rating_stars"));
        return row;
    }
};

// The same decoding serves both tables through Row::fromJson. One bad row throws and no partial
// list is returned.
template <typename Row>
QList<Row> decodeRows(const QJsonArray &rows)
{
    QList<Row> out;
    out.reserve(rows.size());
    for (const QJsonValue &row : rows) {
        if (!row.isObject())
            throw DecodeError(QStringLiteral("a chart row is not a JSON object"));
        out.append(Row::fromJson(row.toObject()));
    }
    return out;
}

} // namespace

AmChartsService::AmChartsService(backend::BackendClient &client)
    : m_client(&client)
{
}

QCoro::Task<QList<AmChartEntry>> AmChartsService::fetchChart(QString storefront, QString chartID, qint64 limit,
                                                             CancellationToken token) const
{
    // The pointer is copied into a local so the queries after the first suspension do not read it
    // through `this`.
    backend::BackendClient *client = m_client;
    // The storefront is matched in lower case, only "songs" charts are read, and a null genre_id
    // selects the chart that spans all genres. The limit is clamped, so 0 becomes 1 and 200
    // becomes 50.
    auto pendingChart = client->from(QStringLiteral("am_chart_cache"))
                            .select(QStringLiteral("position, catalog_id, chart_name, fetched_at"))
                            .eq(QStringLiteral("storefront"), storefront.toLower())
                            .eq(QStringLiteral("chart_type"), QStringLiteral("songs"))
                            .eq(QStringLiteral("chart_id"), chartID)
                            .is(QStringLiteral("genre_id"), nullptr)
                            .order(QStringLiteral("position"), Asc)
                            .limit(std::clamp<qint64>(limit, 1, 50))
                            .execute(token);
    const QJsonArray chartRows = co_await std::move(pendingChart);
    const QList<ChartRow> chart = decodeRows<ChartRow>(chartRows);
    // An empty chart returns before the second query, which would otherwise send an empty id list.
    if (chart.isEmpty())
        co_return QList<AmChartEntry>();

    QList<Value> ids;
    for (const ChartRow &row : chart)
        ids.append(row.catalog_id);
    // No storefront filter is applied here, which is why one id can come back in several rows. No
    // order is requested, so "first read" follows the response order.
    auto pendingTracks = client->from(QStringLiteral("am_track_cache"))
                             .select(QStringLiteral("catalog_id, title, artist_name, artwork_url_template, bg_color, "
                                                    "preview_url, is_available, duration_ms, rating_avg, rating_stars"))
                             .in(QStringLiteral("catalog_id"), ids)
                             .execute(token);
    const QJsonArray trackRows = co_await std::move(pendingTracks);
    const QList<TrackRow> tracks = decodeRows<TrackRow>(trackRows);
    // Rows of several storefronts may share an id; the first one read fills the entry.
    QHash<QString, TrackRow> byId;
    for (const TrackRow &track : tracks) {
        if (!byId.contains(track.catalog_id))
            byId.insert(track.catalog_id, track);
    }

    QList<AmChartEntry> entries;
    entries.reserve(chart.size());
    for (const ChartRow &row : chart) {
        AmChartEntry entry;
        entry.position = row.position;
        entry.catalogId = row.catalog_id;
        entry.chartName = row.chart_name;
        entry.fetchedAt = row.fetched_at;
        // This default applies to chart positions whose id has no track cache row.
        entry.isAvailable = true;
        const auto found = byId.constFind(row.catalog_id);
        if (found != byId.constEnd()) {
            entry.title = found->title;
            entry.artistName = found->artist_name;
            entry.artworkUrlTemplate = found->artwork_url_template;
            entry.bgColor = found->bg_color;
            entry.previewUrl = found->preview_url;
            // An absent "is_available" also counts as available.
            entry.isAvailable = found->is_available.value_or(true);
            entry.durationMs = found->duration_ms;
            // The star rating wins when present. For example, stars 4.5 with avg 3.9 gives 4.5.
            // Without stars the average is used, and it may be absent too.
            entry.ratingAvg = found->rating_stars ? found->rating_stars : found->rating_avg;
        }
        entries.append(entry);
    }
    co_return entries;
}

} // namespace kestro
