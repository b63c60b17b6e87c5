#pragma once

#include "base/Cancellation.h"
#include "services/danmaku/DanmakuComment.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

namespace kestro {

namespace backend {
class BackendClient;
}

// Reads and posts the danmaku of the service's own tracks (table "danmaku_comments", keyed by
// "track_id" alone). Keeps no state but the client, which must outlive every operation. The
// caller checks sign-in: the author is a required argument.
class DanmakuService {
public:
    explicit DanmakuService(backend::BackendClient &client);

    backend::BackendClient &client() const { return *m_client; }

    // The track's visible comments by time, then id; a row without a time reads as 0 s, one
    // without an author name as "匿名".
    QCoro::Task<QList<DanmakuComment>> fetch(qint64 trackID, CancellationToken token = {}) const;

    // Posts `body` trimmed at `atSeconds` (negative or not a number: 0) under the next sort order
    // of the track, and returns the stored comment. DanmakuError::empty() or tooLong() before any
    // request; postFailed() when the insert returns no row.
    QCoro::Task<DanmakuComment> post(qint64 trackID, QString body, double atSeconds, QUuid authorID,
                                     CancellationToken token = {}) const;

private:
    backend::BackendClient *m_client;
};

} // namespace kestro
