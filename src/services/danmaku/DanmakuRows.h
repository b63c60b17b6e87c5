#pragma once

// What the two danmaku services share about rows of "danmaku_comments": the embedded author,
// and the steps of posting that own tracks and Apple Music songs take alike. Internal to them.

#include "backend/rest/Query.h"
#include "base/Cancellation.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestro::backend {
class BackendClient;
}

namespace kestro::danmaku {

extern const QString table;

// The "display_name" of the row's embedded "author" profile; none when the author or the name
// is null.
std::optional<QString> authorDisplayName(const QJsonObject &row);

// One track's or one song's comments: the columns that name them, with their values ("track_id",
// or "source" and "am_catalog_id"), and the select list of its reads.
struct Target {
    QList<QPair<QString, QJsonValue>> keys;
    QString columns;
};

// The target's visible comments in time order, then by id (missing times last).
backend::Query readComments(backend::BackendClient &client, const Target &target);

// Posts `typed` at `atSeconds` by `authorID` to `target` and returns the inserted row, read back
// with the target's columns:
// 1. trims the text; DanmakuError::empty() or tooLong() (more than DanmakuError::maxBodyLength
//    user-perceived characters) before any request;
// 2. reads the target's highest "sort_order", hidden comments included;
// 3. inserts the target's keys, "author_id", the text as "body", the next number (the highest
//    plus 1, or 1) as "sort_order" and the position, never negative (0 for a value that is not a
//    number), as "at_seconds";
// 4. DanmakuError::postFailed() when the insert returns no row.
// When the insert collides with a comment that took the same number meanwhile (a unique
// violation on "sort_order"), steps 2 and 3 run once more.
QCoro::Task<QJsonObject> post(backend::BackendClient &client, Target target, QString typed, double atSeconds,
                              QUuid authorID, CancellationToken token);

} // namespace kestro::danmaku
