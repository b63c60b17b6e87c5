/*
 * Implements the row steps both danmaku services share: narrowing a query to a target's key
 * columns, reading its visible comments in order, and posting under a per-target sort number. A
 * post checks the text first, then reads the highest sort order and inserts. A unique-key
 * collision on "sort_order" leads to one more read and insert. The author name comes from the
 * "author" object embedded in each row.
 */
#include "services/danmaku/DanmakuRows.h"

#include "backend/BackendClient.h"
#include "base/Errors.h"
#include "base/Graphemes.h"
#include "base/Json.h"
#include "services/danmaku/DanmakuError.h"


namespace kestro::danmaku {

namespace {

// One row of the sort-order read.
struct SortRow {
    qint64 sort_order = 0;

    static SortRow fromJson(const QJsonObject &row)
    {
        return {json::required<qint64>(row, QStringLiteral("sort_order"))};
    }
};

// Expects a query already ordered by "sort_order" descending and limited to one row. Returns 1
// when the target has no comments, else the highest plus 1; for example, 7 gives 8.
QCoro::Task<qint64> nextSortOrder(backend::Query query, CancellationToken token)
{
    auto pending = query.execute(token);
    const QJsonArray rows = co_await std::move(pending);
    if (rows.isEmpty())
        co_return 1;
    // A first row that is not an object is a malformed answer, not an empty target, so it throws
    // instead of restarting at 1.
    if (!rows.first().isObject())
        throw DecodeError(QStringLiteral("a sort-order row of \"danmaku_comments\" is not a JSON object"));
    co_return SortRow::fromJson(rows.first().toObject()).sort_order + 1;
}

// The target's comments, whatever else narrows them.
backend::Query scoped(backend::Query query, const Target &target)
{
    // String values filter as text and all others as integers, so "track_id" 42 compares as a
    // number and "am_catalog_id" as text.
    for (const auto &[column, value] : target.keys) {
        if (value.isString())
            query.eq(column, value.toString());
        else
            query.eq(column, value.toInteger());
    }
    return query;
}

bool isSortOrderCollision(const BackendError &error)
{
    // Both texts must appear, so a unique violation on any other column is rethrown instead of
    // retried.
    return error.mentions(QStringLiteral("23505")) && error.mentions(QStringLiteral("sort_order"));
}

} // namespace

const QString table = QStringLiteral("danmaku_comments");

std::optional<QString> authorDisplayName(const QJsonObject &row)
{
    if (const auto author = json::optional<QJsonObject>(row, QStringLiteral("author")))
        return json::optional<QString>(*author, QStringLiteral("display_name"));
    return std::nullopt;
}

backend::Query readComments(backend::BackendClient &client, const Target &target)
{
    // Hidden comments are left out here but still count for numbering, because the sort-order read
    // in post does not filter on "soft_hidden".
    return scoped(client.from(table).select(target.columns), target)
        .eq(QStringLiteral("soft_hidden"), false)
        .order(QStringLiteral("at_seconds"), backend::Asc, backend::Nulls::Last)
        .order(QStringLiteral("id"), backend::Asc, backend::Nulls::Last);
}

QCoro::Task<QJsonObject> post(backend::BackendClient &client, Target target, QString typed, double atSeconds,
                              QUuid authorID, CancellationToken token)
{
    // The trimmed text is both checked and stored, so leading and trailing blanks never count
    // toward the limit.
    const QString text = typed.trimmed();
    if (text.isEmpty())
        throw DanmakuError::empty();
    // Counts user-perceived characters, so an emoji built from several code points counts as one.
    if (graphemeCount(text) > DanmakuError::maxBodyLength)
        throw DanmakuError::tooLong();

    // The insert row: the target's keys, then the comment's; never a null.
    QJsonObject row;
    for (const auto &[column, value] : target.keys)
        row.insert(column, value);
    json::put(row, QStringLiteral("author_id"), authorID.toString(QUuid::WithoutBraces));
    json::put(row, QStringLiteral("body"), text);
    // Also turns -0 and NaN into 0.
    json::put(row, QStringLiteral("at_seconds"), atSeconds > 0 ? atSeconds : 0.0);

    // Runs at most twice: on the second attempt any backend error, another collision included,
    // goes to the caller.
    for (int attempt = 1;; ++attempt) {
        backend::Query highest = scoped(client.from(table).select(QStringLiteral("sort_order")), target)
                                     .order(QStringLiteral("sort_order"), backend::Desc, backend::Nulls::Last)
                                     .limit(1);
        auto reading = nextSortOrder(std::move(highest), token);
        const qint64 sortOrder = co_await std::move(reading);
        // The put replaces the previous attempt's "sort_order", so a retried insert carries the
        // fresh number with the other keys unchanged.
        json::put(row, QStringLiteral("sort_order"), sortOrder);

        std::optional<QJsonArray> rows;
        try {
            auto inserting = client.from(table).insert(row).select(target.columns).execute(token);
            rows = co_await std::move(inserting);
        } catch (const BackendError &error) {
            // Only a sort-order collision on the first attempt is swallowed; every other error is
            // rethrown.
            if (attempt > 1 || !isSortOrderCollision(error))
                throw;
            continue;
        }
        // `rows` always holds a value here, because the catch block either throws or continues.
        if (rows->isEmpty())
            throw DanmakuError::postFailed();
        if (!rows->first().isObject())
            throw DecodeError(QStringLiteral("an inserted row of \"danmaku_comments\" is not a JSON object"));
        co_return rows->first().toObject();
    }
}

} // namespace kestro::danmaku
