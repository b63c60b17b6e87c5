#include "services/charts/ChartService.h"

#include "backend/BackendClient.h"
#include "base/ErrorHelpers.h"
#include "base/Json.h"
#include "services/catalog/CatalogService.h"

#include <QJsonArray>
#include <QJsonObject>

namespace kestro {

namespace {

// A row of "chart_entries". Its own rank only orders the query.
struct Row {
    qint64 rank = 0;
    qint64 track_id = 0;

    static Row fromJson(const QJsonObject &object)
    {
        Row row;
        row.rank = json::required<qint64>(object, QStringLiteral("rank"));
        row.track_id = json::required<qint64>(object, QStringLiteral("track_id"));
        return row;
    }
};

} // namespace

ChartService::ChartService(backend::BackendClient &client, CatalogService &catalog)
    : m_client(&client)
    , m_catalog(&catalog)
{
}

QCoro::Task<QList<RankedTrack>> ChartService::weeklyChart(qint64 limit, CancellationToken token) const
{
    CatalogService *catalog = m_catalog;
    auto reading = m_client->from(QStringLiteral("chart_entries"))
                       .select(QStringLiteral("rank, track_id"))
                       .eq(QStringLiteral("period"), QStringLiteral("weekly"))
                       .order(QStringLiteral("rank"), backend::Asc, backend::Nulls::Last)
                       .limit(limit)
                       .executeAs<Row>(&Row::fromJson, token);
    const QList<Row> rows = co_await std::move(reading);

    QList<RankedTrack> chart;
    for (const Row &row : rows) {
        if (chart.size() >= limit)
            break;
        token.throwIfCancelled();
        try {
            auto fetching = catalog->fetchTrack(row.track_id, token);
            Track track = co_await std::move(fetching);
            chart.append(RankedTrack{chart.size() + 1, std::move(track)});
        } catch (...) {
            // A track that is gone, hidden or unreadable just leaves the chart; a cancellation
            // ends the read, so a cut-short chart is never taken for the whole one.
            if (isCancellationError(std::current_exception()))
                throw;
        }
    }
    co_return chart;
}

} // namespace kestro
