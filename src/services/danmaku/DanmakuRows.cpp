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

QCoro::Task<qint64> nextSortOrder(backend::Query query, CancellationToken token)
{
    auto pending = query.execute(token);
    const QJsonArray rows = co_await std::move(pending);
    if (rows.isEmpty())
        co_return 1;
    if (!rows.first().isObject())
        throw DecodeError(QStringLiteral("a sort-order row of \"danmaku_comments\" is not a JSON object"));
    co_return SortRow::fromJson(rows.first().toObject()).sort_order + 1;
}

bool isSortOrderCollision(const BackendError &error)
{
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

QCoro::Task<QJsonObject> post(backend::BackendClient &client, PostTarget target, QString typed, double atSeconds,
                              CancellationToken token)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        throw DanmakuError::empty();
    if (graphemeCount(text) > DanmakuError::maxBodyLength)
        throw DanmakuError::tooLong();
    // Also turns -0 and NaN into 0.
    const double stored = atSeconds > 0 ? atSeconds : 0.0;

    for (int attempt = 1;; ++attempt) {
        backend::Query highest = client.from(table).select(QStringLiteral("sort_order"));
        target.scope(highest);
        highest.order(QStringLiteral("sort_order"), backend::Desc, backend::Nulls::Last).limit(1);
        auto reading = nextSortOrder(std::move(highest), token);
        const qint64 sortOrder = co_await std::move(reading);

        std::optional<QJsonArray> rows;
        try {
            auto inserting = client.from(table).insert(target.row(text, sortOrder, stored)).select(target.columns)
                                 .execute(token);
            rows = co_await std::move(inserting);
        } catch (const BackendError &error) {
            if (attempt > 1 || !isSortOrderCollision(error))
                throw;
            continue;
        }
        if (rows->isEmpty())
            throw DanmakuError::postFailed();
        if (!rows->first().isObject())
            throw DecodeError(QStringLiteral("an inserted row of \"danmaku_comments\" is not a JSON object"));
        co_return rows->first().toObject();
    }
}

} // namespace kestro::danmaku
