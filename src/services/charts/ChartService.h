#pragma once

#include "base/Cancellation.h"
#include "services/charts/RankedTrack.h"

#include <QCoroTask>
#include <QList>

namespace kestro {

namespace backend {
class BackendClient;
}

class CatalogService;

// Reads the current weekly ranking of own tracks ("chart_entries", period "weekly") and turns each
// row into a full Track through the catalog. Keeps no state between calls; the client and the
// catalog must outlive every call.
class ChartService final {
public:
    ChartService(backend::BackendClient &client, CatalogService &catalog);

    backend::BackendClient &client() const { return *m_client; }
    CatalogService &catalog() const { return *m_catalog; }

    // At most `limit` places in chart order, ranked 1, 2, 3 … without gaps. One request for the
    // ranking, then one track request at a time in row order; a track that cannot be read is left
    // out and the ones after it move up. Throws the ranking request's error (or DecodeError for a
    // row without an integer "rank" or "track_id") unchanged, and CancelledError when cancelled,
    // also while the tracks are read: a cancelled read never returns a shortened chart.
    QCoro::Task<QList<RankedTrack>> weeklyChart(qint64 limit, CancellationToken token = {}) const;

private:
    backend::BackendClient *m_client;
    CatalogService *m_catalog;
};

} // namespace kestro
