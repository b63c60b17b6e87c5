#pragma once

#include "base/Cancellation.h"
#include "models/AmChartEntry.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace kestro {

namespace backend {
class BackendClient;
}

// Apple Music charts as the backend keeps them: the ranking in "am_chart_cache", the songs'
// data in "am_track_cache". Reads only, never calls Apple Music.
class AmChartsService {
public:
    explicit AmChartsService(backend::BackendClient &client);

    // The overall song chart of the storefront (lower-cased), in position order, at most
    // `limit` clamped to 1…50 entries. Exactly two queries, or one when the chart is empty.
    // Cancelling `token` aborts the query in flight.
    QCoro::Task<QList<AmChartEntry>> fetchChart(QString storefront, QString chartID, qint64 limit,
                                                CancellationToken token = {}) const;

private:
    backend::BackendClient *m_client;
};

} // namespace kestro
