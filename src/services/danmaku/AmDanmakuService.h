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

// Reads and posts the danmaku of Apple Music songs (rows of "danmaku_comments" with "source"
// "apple_music", keyed by "am_catalog_id"). The catalog id is used exactly as given. Keeps no
// state but the client, which must outlive every operation.
class AmDanmakuService {
public:
    explicit AmDanmakuService(backend::BackendClient &client);

    backend::BackendClient &client() const { return *m_client; }

    // The song's visible comments by time, then id, with trackID 0; a row without a time reads
    // as 0 s, one without an author name has an empty one.
    QCoro::Task<QList<DanmakuComment>> comments(QString catalogID, CancellationToken token = {}) const;

    // As DanmakuService::post, numbered per catalog id.
    QCoro::Task<DanmakuComment> post(QString catalogID, QString body, double atSeconds, QUuid authorID,
                                     CancellationToken token = {}) const;

private:
    backend::BackendClient *m_client;
};

} // namespace kestro
