#pragma once

#include "backend/Http.h"
#include "backend/rest/Filter.h"
#include "base/Cancellation.h"
#include "base/Errors.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kestro::backend {

class BackendClient;

enum SortOrder { Asc, Desc };
enum class Nulls { Default, First, Last };
enum class Count { None, Exact, Planned, Estimated };
enum class Returning { Minimal, Representation };

struct UpsertOptions {
    // The columns of the unique constraint to merge on, e.g. "track_id,author_id"; empty: the key.
    QString onConflict;
    // Skip conflicting rows instead of updating them.
    bool ignoreDuplicates = false;
};

// A REST reply: the decoded body (null when empty) and the total row count when one was asked for.
struct RestResult {
    int status = 0;
    QJsonValue value;
    std::optional<qint64> count;
    HeaderList headers;
};

// One REST request on a table, view or procedure, built step by step and sent by one of the
// execution functions. Obtain it from BackendClient::from() or BackendClient::rpc():
//
//     auto rows = co_await client.from("tracks")
//                     .select("id, title, creator:profiles!tracks_creator_id_fkey(display_name, handle)")
//                     .eq("is_public", true).order("created_at", Desc).limit(40).execute(token);
//
// Every value is percent-encoded here (a "+" reaches the server as "+"); values inside in.(…) and
// or=(…) are quoted so that outside text can never change the filter's structure. The query is a
// plain value: the execution functions copy what they need, so a temporary builder may die while
// its request runs.
class Query {
public:
    Query(BackendClient *client, QString table);
    // A procedure call: POST rpc/<function> with the named arguments as a JSON object.
    static Query procedure(BackendClient *client, const QString &function, const QJsonObject &arguments);

    // Reading: the columns, aliases and embeds to return (white space outside quotes is dropped).
    // On a write it asks for the written rows back (return=representation) shaped by `columns`.
    Query &select(const QString &columns = QStringLiteral("*"));

    // Writing. `rows` is one object or an array of objects.
    Query &insert(const QJsonValue &rows);
    Query &upsert(const QJsonValue &rows, const UpsertOptions &options = {});
    Query &update(const QJsonObject &values);
    Query &deleteRows();
    Query &returning(Returning mode);

    // Filters, AND-ed. A column of an embed is named "<alias or table>.<column>".
    Query &eq(const QString &column, const Value &value) { return filter(column, "eq", value); }
    Query &neq(const QString &column, const Value &value) { return filter(column, "neq", value); }
    Query &gt(const QString &column, const Value &value) { return filter(column, "gt", value); }
    Query &gte(const QString &column, const Value &value) { return filter(column, "gte", value); }
    Query &lt(const QString &column, const Value &value) { return filter(column, "lt", value); }
    Query &lte(const QString &column, const Value &value) { return filter(column, "lte", value); }
    // "%" and "_" are wildcards (so is "*").
    Query &like(const QString &column, const QString &pattern) { return filter(column, "like", pattern); }
    Query &ilike(const QString &column, const QString &pattern) { return filter(column, "ilike", pattern); }
    // `value`: nullptr, true, false, "not_null" or "unknown".
    Query &is(const QString &column, const Value &value) { return filter(column, "is", value); }
    Query &in(const QString &column, const QList<Value> &values);
    Query &notIn(const QString &column, const QList<Value> &values);
    // not.<op>.<value>, e.g. not_("deleted_at", "is", nullptr).
    Query &not_(const QString &column, const QString &op, const Value &value);
    // or=(…) over the given terms; on an embed's rows with `referencedTable`.
    Query &or_(const QList<Condition> &conditions, const QString &referencedTable = {});
    // Any other operator, the value sent verbatim after "<op>.".
    Query &filter(const QString &column, const QString &op, const Value &value);

    // Shaping. `referencedTable` applies the order or limit to an embed's rows.
    Query &order(const QString &column, SortOrder direction = Asc, Nulls nulls = Nulls::Default,
                 const QString &referencedTable = {});
    Query &limit(qint64 count, const QString &referencedTable = {});
    // Rows from..to inclusive (offset and limit).
    Query &range(qint64 from, qint64 to, const QString &referencedTable = {});
    // Asks for the total row count (Content-Range); see RestResult::count.
    Query &withCount(Count kind = Count::Exact);
    // Sends HEAD: no rows, only the count.
    Query &head();

    // The request as it will be sent (for logging and tests); the bearer is added on sending.
    HttpRequest request() const;
    QUrl url() const { return request().url; }

    // Execution. Every function sends the request once; failures throw BackendError (an error
    // reply), NetworkError (transport), DecodeError (a reply of the wrong shape) or
    // CancelledError (the token was cancelled).
    QCoro::Task<RestResult> send(CancellationToken token = {}) const;
    // The rows; empty for a write that returns nothing.
    QCoro::Task<QJsonArray> execute(CancellationToken token = {}) const;
    // The reply as it is (a procedure's scalar); null when the body is empty.
    QCoro::Task<QJsonValue> value(CancellationToken token = {}) const;
    // Exactly one row, else BackendError 406 PGRST116.
    QCoro::Task<QJsonObject> single(CancellationToken token = {}) const;
    // None for no row, the row for one, BackendError 406 PGRST116 for more.
    QCoro::Task<std::optional<QJsonObject>> maybeSingle(CancellationToken token = {}) const;
    // The total number of matching rows (HEAD with the count asked for, exact by default).
    QCoro::Task<qint64> count(CancellationToken token = {}) const;

    // The same with every row mapped by `map` (which may throw DecodeError).
    template <typename T>
    QCoro::Task<QList<T>> executeAs(std::function<T(const QJsonObject &)> map, CancellationToken token = {}) const
    {
        return mapRows<T>(execute(token), std::move(map));
    }
    template <typename T>
    QCoro::Task<T> singleAs(std::function<T(const QJsonObject &)> map, CancellationToken token = {}) const
    {
        return mapOne<T>(single(token), std::move(map));
    }
    template <typename T>
    QCoro::Task<std::optional<T>> maybeSingleAs(std::function<T(const QJsonObject &)> map,
                                                CancellationToken token = {}) const
    {
        return mapMaybe<T>(maybeSingle(token), std::move(map));
    }

private:
    enum class Operation { Read, Insert, Upsert, Update, Delete, Procedure };

    void setParam(const QString &name, const QString &value);
    void addParam(const QString &name, const QString &value);

    template <typename T>
    static QCoro::Task<QList<T>> mapRows(QCoro::Task<QJsonArray> rows, std::function<T(const QJsonObject &)> map)
    {
        const QJsonArray array = co_await std::move(rows);
        QList<T> out;
        out.reserve(array.size());
        for (const auto &row : array) {
            if (!row.isObject())
                throw DecodeError(QStringLiteral("a row is not a JSON object"));
            out.append(map(row.toObject()));
        }
        co_return out;
    }
    template <typename T>
    static QCoro::Task<T> mapOne(QCoro::Task<QJsonObject> row, std::function<T(const QJsonObject &)> map)
    {
        const QJsonObject object = co_await std::move(row);
        co_return map(object);
    }
    template <typename T>
    static QCoro::Task<std::optional<T>> mapMaybe(QCoro::Task<std::optional<QJsonObject>> row,
                                                  std::function<T(const QJsonObject &)> map)
    {
        const std::optional<QJsonObject> object = co_await std::move(row);
        if (!object)
            co_return std::nullopt;
        co_return map(*object);
    }

    BackendClient *m_client;
    QString m_path;             // "<table>" or "rpc/<function>"
    Operation m_operation = Operation::Read;
    std::optional<QString> m_select;
    QueryItems m_params;
    QJsonValue m_body;
    Returning m_returning = Returning::Minimal;
    std::optional<QString> m_resolution;
    Count m_count = Count::None;
    bool m_head = false;
};

} // namespace kestro::backend
