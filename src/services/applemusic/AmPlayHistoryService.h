#pragma once

#include "base/Cancellation.h"
#include "services/applemusic/RecentHistoryItem.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace kestro {

namespace backend {
class BackendClient;
}
class CatalogService;

// Records plays through the backend's "record_play" / "record_am_play" procedures and reads the
// recent ones back from "play_history" as display items.
class AmPlayHistoryService {
public:
    AmPlayHistoryService(backend::BackendClient &client, CatalogService &catalog);

    // The procedure's boolean answer; false when the call, the request or the answer fails.
    QCoro::Task<bool> recordPlay(qint64 trackID) const;
    // The id is sent as it is.
    QCoro::Task<bool> recordAppleMusicPlay(QString catalogID) const;
    // The newest `limit` plays, newest first. Apple Music songs are filled from one track cache
    // query; own tracks are fetched one by one, and one that cannot be fetched is left out.
    // Throws the backend client's error when the history or the cache cannot be read, and
    // CancelledError once `token` is cancelled (the request in flight is aborted).
    QCoro::Task<QList<RecentHistoryItem>> recent(qint64 limit, CancellationToken token = {}) const;

private:
    backend::BackendClient *m_client;
    CatalogService *m_catalog;
};

} // namespace kestro
