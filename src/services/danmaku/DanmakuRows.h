#pragma once

// What the two danmaku services share about rows of "danmaku_comments": the embedded author,
// and the steps of posting that own tracks and Apple Music songs take alike. Internal to them.

#include "backend/rest/Query.h"
#include "base/Cancellation.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace kestro::backend {
class BackendClient;
}

namespace kestro::danmaku {

extern const QString table;

// The "display_name" of the row's embedded "author" profile; none when the author or the name
// is null.
std::optional<QString> authorDisplayName(const QJsonObject &row);

// The columns and filters that name one track's or one song's comments, and what a post
// stores besides the numbering, the text and the time.
struct PostTarget {
    // Narrows a read of "danmaku_comments" to the comments of the track or song.
    std::function<void(backend::Query &)> scope;
    // The insert row for the trimmed text, the next sort order and the position to store.
    std::function<QJsonObject(const QString &text, qint64 sortOrder, double atSeconds)> row;
    // The select list the inserted row is read back with.
    QString columns;
};

// Posts `typed` at `atSeconds` to `target` and returns the inserted row:
// 1. trims the text; DanmakuError::empty() or tooLong() (more than DanmakuError::maxBodyLength
//    user-perceived characters) before any request;
// 2. reads the highest "sort_order" of the target, hidden comments included;
// 3. inserts the row with the next number (the highest plus 1, or 1) and the position, never
//    negative (0 for a value that is not a number);
// 4. DanmakuError::postFailed() when the insert returns no row.
// When the insert collides with a comment that took the same number meanwhile (a unique
// violation on "sort_order"), steps 2 and 3 run once more.
QCoro::Task<QJsonObject> post(backend::BackendClient &client, PostTarget target, QString typed, double atSeconds,
                              CancellationToken token);

} // namespace kestro::danmaku
