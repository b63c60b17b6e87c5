/*
 * Builds PostgREST requests and turns their replies into typed results. A Query accumulates the
 * operation, select text, ordered query parameters, body and Prefer options. request() turns that
 * state into one HttpRequest with the method, a URL under rest/v1/, a Prefer header and a JSON
 * body. Each execution function sends it through sendRest, which throws on an error status and
 * decodes the body and the Content-Range count. A small coroutine then reshapes the RestResult
 * into rows, a value, one object, an optional object or a count.
 */
#include "backend/rest/Query.h"

#include "backend/BackendClient.h"

#include <QJsonDocument>

namespace kestro::backend {

namespace {

QString prefixed(const QString &referencedTable, const char *name)
{
    // An empty referenced table gives the bare name. For example, ("creator", "order") gives
    // "creator.order".
    return referencedTable.isEmpty() ? QString::fromLatin1(name) : referencedTable + u'.' + QLatin1String(name);
}

const char *countName(Count kind)
{
    switch (kind) {
    case Count::Exact:
        return "exact";
    case Count::Planned:
        return "planned";
    case Count::Estimated:
        return "estimated";
    case Count::None:
        break;
    }
    // Count::None yields null, which request() reads as no count= preference.
    return nullptr;
}

// "0-49/120" or "*/120" → 120; "0-49/*" → none.
std::optional<qint64> totalFromContentRange(const QByteArray &contentRange)
{
    // The total follows the last slash. "*" fails toLongLong, so an unknown total is none rather
    // than zero.
    const auto slash = contentRange.lastIndexOf('/');
    if (slash < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 total = contentRange.mid(slash + 1).trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return total;
}

QCoro::Task<RestResult> sendRest(BackendClient *client, HttpRequest request, CancellationToken token)
{
    const HttpResponse response = co_await client->send(std::move(request), token);
    // An error status never reaches decoding; errorFromResponse builds the exception from the
    // response.
    if (!response.ok())
        throw errorFromResponse(response);
    RestResult result;
    result.status = response.status;
    result.headers = response.headers;
    result.count = totalFromContentRange(response.header("Content-Range"));
    // A blank body leaves value null, which rowsOf and maybeSingleOf treat as no rows.
    if (!response.body.trimmed().isEmpty()) {
        QJsonParseError error;
        const auto document = QJsonDocument::fromJson(response.body, &error);
        if (error.error != QJsonParseError::NoError) {
            // A bare scalar (a procedure's number or text) is valid JSON too.
            const auto wrapped = QJsonDocument::fromJson("[" + response.body + "]", &error);
            // Wrapping in brackets lets a scalar such as 42 parse as [42]. Anything that does not
            // yield exactly one element is rejected.
            if (error.error != QJsonParseError::NoError || wrapped.array().size() != 1)
                throw DecodeError(QStringLiteral("the reply is not JSON: ") + error.errorString());
            result.value = wrapped.array().first();
        } else if (document.isArray()) {
            result.value = document.array();
        } else {
            // A parsed document that is not an array is taken as an object.
            result.value = document.object();
        }
    }
    co_return result;
}

QCoro::Task<QJsonArray> rowsOf(QCoro::Task<RestResult> pending)
{
    const RestResult result = co_await std::move(pending);
    // A null value means an empty body, such as a write with return=minimal, and gives no rows.
    if (result.value.isNull() || result.value.isUndefined())
        co_return QJsonArray();
    if (!result.value.isArray())
        throw DecodeError(QStringLiteral("expected an array of rows"));
    co_return result.value.toArray();
}

QCoro::Task<QJsonValue> valueOf(QCoro::Task<RestResult> pending)
{
    const RestResult result = co_await std::move(pending);
    co_return result.value;
}

QCoro::Task<QJsonObject> singleOf(QCoro::Task<RestResult> pending)
{
    const RestResult result = co_await std::move(pending);
    if (result.value.isObject())
        co_return result.value.toObject();
    // Some servers answer an array of one even when asked for an object.
    if (result.value.isArray() && result.value.toArray().size() == 1 && result.value.toArray().first().isObject())
        co_return result.value.toArray().first().toObject();
    throw DecodeError(QStringLiteral("expected a single JSON object"));
}

QCoro::Task<std::optional<QJsonObject>> maybeSingleOf(QCoro::Task<RestResult> pending)
{
    const RestResult result = co_await std::move(pending);
    // An empty body or empty array means no row, and a bare object is the row itself. Two or more
    // rows raise a 406 PGRST116 BackendError built here, since maybeSingle does not ask for the
    // object media type.
    if (result.value.isNull() || result.value.isUndefined())
        co_return std::nullopt;
    if (result.value.isObject())
        co_return result.value.toObject();
    if (!result.value.isArray())
        throw DecodeError(QStringLiteral("expected an array of rows"));
    const QJsonArray rows = result.value.toArray();
    if (rows.isEmpty())
        co_return std::nullopt;
    if (rows.size() > 1) {
        throw BackendError(406, QStringLiteral("PGRST116"),
                           QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                           QStringLiteral("Results contain %1 rows, application/vnd.pgrst.object+json "
                                          "requires 1 row")
                               .arg(rows.size()));
    }
    if (!rows.first().isObject())
        throw DecodeError(QStringLiteral("a row is not a JSON object"));
    co_return rows.first().toObject();
}

QCoro::Task<qint64> countOf(QCoro::Task<RestResult> pending)
{
    const RestResult result = co_await std::move(pending);
    // count is set only when Content-Range carried a numeric total.
    if (!result.count)
        throw DecodeError(QStringLiteral("the reply carries no row count"));
    co_return *result.count;
}

} // namespace

Query::Query(BackendClient *client, QString table)
    : m_client(client)
    , m_path(std::move(table))
{
}

Query Query::procedure(BackendClient *client, const QString &function, const QJsonObject &arguments)
{
    // Procedures live under rpc/, and request() keeps that slash unencoded.
    Query query(client, QStringLiteral("rpc/") + function);
    query.m_operation = Operation::Procedure;
    query.m_body = arguments;
    return query;
}

void Query::setParam(const QString &name, const QString &value)
{
    // setParam replaces the first entry with that name, for parameters that appear once such as
    // limit or columns. addParam appends, so repeated filters on one column are AND-ed.
    for (auto &param : m_params) {
        if (param.first == name) {
            param.second = value;
            return;
        }
    }
    m_params.append({name, value});
}

void Query::addParam(const QString &name, const QString &value)
{
    m_params.append({name, value});
}

Query &Query::select(const QString &columns)
{
    m_select = compactSelect(columns);
    // On a write, selecting also asks for the written rows back; a read or procedure keeps its
    // return mode unchanged.
    if (m_operation != Operation::Read && m_operation != Operation::Procedure)
        m_returning = Returning::Representation;
    return *this;
}

Query &Query::insert(const QJsonValue &rows)
{
    m_operation = Operation::Insert;
    m_body = rows;
    if (rows.isArray()) {
        // A bulk insert names the union of the objects' keys, so an object missing a key gets
        // NULL for it instead of the request failing.
        QStringList columns;
        // Keys are collected in first-seen order. For example, rows {a,b} and {b,c} give
        // columns="a","b","c".
        for (const auto &row : rows.toArray()) {
            for (const auto &key : row.toObject().keys()) {
                if (!columns.contains(key))
                    columns.append(key);
            }
        }
        for (auto &column : columns)
            column = u'"' + column + u'"';
        setParam(QStringLiteral("columns"), columns.join(u','));
    }
    return *this;
}

Query &Query::upsert(const QJsonValue &rows, const UpsertOptions &options)
{
    // insert fills the body and columns first; the operation is then switched, so the method stays
    // POST with a resolution preference added.
    insert(rows);
    m_operation = Operation::Upsert;
    m_resolution = options.ignoreDuplicates ? QStringLiteral("ignore-duplicates") : QStringLiteral("merge-duplicates");
    if (!options.onConflict.isEmpty())
        setParam(QStringLiteral("on_conflict"), compactSelect(options.onConflict));
    return *this;
}

Query &Query::update(const QJsonObject &values)
{
    m_operation = Operation::Update;
    m_body = values;
    return *this;
}

Query &Query::deleteRows()
{
    m_operation = Operation::Delete;
    // A delete sends no body, so any earlier insert or update body is dropped.
    m_body = QJsonValue();
    return *this;
}

Query &Query::returning(Returning mode)
{
    m_returning = mode;
    return *this;
}

Query &Query::filter(const QString &column, const QString &op, const Value &value)
{
    // The value is appended unquoted; only in, notIn and or_ quote their elements.
    addParam(column, op + u'.' + value.text());
    return *this;
}

Query &Query::in(const QString &column, const QList<Value> &values)
{
    addParam(column, QStringLiteral("in.") + renderList(values));
    return *this;
}

Query &Query::notIn(const QString &column, const QList<Value> &values)
{
    addParam(column, QStringLiteral("not.in.") + renderList(values));
    return *this;
}

Query &Query::not_(const QString &column, const QString &op, const Value &value)
{
    addParam(column, QStringLiteral("not.") + op + u'.' + value.text());
    return *this;
}

Query &Query::or_(const QList<Condition> &conditions, const QString &referencedTable)
{
    QString value = QStringLiteral("(");
    for (qsizetype i = 0; i < conditions.size(); ++i) {
        if (i > 0)
            value += u',';
        value += conditions[i].render();
    }
    value += u')';
    addParam(prefixed(referencedTable, "or"), value);
    return *this;
}

Query &Query::order(const QString &column, SortOrder direction, Nulls nulls, const QString &referencedTable)
{
    // For example, ("created_at", Desc, Nulls::Last) gives created_at.desc.nullslast.
    QString term = column + (direction == Desc ? QStringLiteral(".desc") : QStringLiteral(".asc"));
    if (nulls == Nulls::First)
        term += QStringLiteral(".nullsfirst");
    else if (nulls == Nulls::Last)
        term += QStringLiteral(".nullslast");
    const QString name = prefixed(referencedTable, "order");
    // Repeated order calls extend one order parameter, so later columns sort within earlier ones,
    // as in order=a.asc,b.desc.
    for (auto &param : m_params) {
        if (param.first == name) {
            param.second += u',' + term;
            return *this;
        }
    }
    addParam(name, term);
    return *this;
}

Query &Query::limit(qint64 count, const QString &referencedTable)
{
    setParam(prefixed(referencedTable, "limit"), QString::number(count));
    return *this;
}

Query &Query::range(qint64 from, qint64 to, const QString &referencedTable)
{
    setParam(prefixed(referencedTable, "offset"), QString::number(from));
    // The bounds are inclusive: range(10, 19) gives offset=10 and limit=10.
    setParam(prefixed(referencedTable, "limit"), QString::number(to - from + 1));
    return *this;
}

Query &Query::withCount(Count kind)
{
    m_count = kind;
    return *this;
}

Query &Query::head()
{
    m_head = true;
    return *this;
}

HttpRequest Query::request() const
{
    HttpRequest request;
    QueryItems items;
    // select comes before the other parameters, which keep the order they were added in.
    if (m_select)
        items.append({QStringLiteral("select"), *m_select});
    items.append(m_params);

    QStringList prefer;
    switch (m_operation) {
    case Operation::Read:
        request.method = m_head ? "HEAD" : "GET";
        break;
    case Operation::Procedure:
        // A procedure becomes HEAD only when head() was called; writes ignore m_head for the
        // method.
        request.method = m_head ? "HEAD" : "POST";
        break;
    case Operation::Insert:
    case Operation::Upsert:
        request.method = "POST";
        break;
    case Operation::Update:
        request.method = "PATCH";
        break;
    case Operation::Delete:
        request.method = "DELETE";
        break;
    }
    // Only writes get a return= preference. For example, an upsert with a select sends Prefer:
    // resolution=merge-duplicates,return=representation.
    const bool isWrite = m_operation != Operation::Read && m_operation != Operation::Procedure;
    if (m_resolution)
        prefer.append(QStringLiteral("resolution=") + *m_resolution);
    if (isWrite)
        prefer.append(m_returning == Returning::Representation ? QStringLiteral("return=representation")
                                                               : QStringLiteral("return=minimal"));
    if (const char *count = countName(m_count))
        prefer.append(QStringLiteral("count=") + QLatin1String(count));

    // The path is percent-encoded and then %2F is turned back into /, so rpc/<function> keeps its
    // separator.
    request.url = makeUrl(m_client->baseUrl(), "rest/v1/" + percentEncode(m_path).replace("%2F", "/"), items);
    if (!prefer.isEmpty())
        request.setHeader("Prefer", prefer.join(u',').toUtf8());
    // No body is sent for HEAD or when none was set; a non-array body is encoded as an object.
    if (!m_body.isUndefined() && !m_body.isNull() && !m_head) {
        request.setHeader("Content-Type", "application/json");
        request.body = m_body.isArray() ? QJsonDocument(m_body.toArray()).toJson(QJsonDocument::Compact)
                                        : QJsonDocument(m_body.toObject()).toJson(QJsonDocument::Compact);
    }
    return request;
}

QCoro::Task<RestResult> Query::send(CancellationToken token) const
{
    return sendRest(m_client, request(), std::move(token));
}

QCoro::Task<QJsonArray> Query::execute(CancellationToken token) const
{
    return rowsOf(send(std::move(token)));
}

QCoro::Task<QJsonValue> Query::value(CancellationToken token) const
{
    return valueOf(send(std::move(token)));
}

QCoro::Task<QJsonObject> Query::single(CancellationToken token) const
{
    HttpRequest request = this->request();
    // The Accept header asks for one object instead of an array; singleOf still accepts an array
    // of one.
    request.setHeader("Accept", "application/vnd.pgrst.object+json");
    return singleOf(sendRest(m_client, std::move(request), std::move(token)));
}

QCoro::Task<std::optional<QJsonObject>> Query::maybeSingle(CancellationToken token) const
{
    return maybeSingleOf(send(std::move(token)));
}

QCoro::Task<qint64> Query::count(CancellationToken token) const
{
    // This works on a copy, so the caller's query keeps its count and head settings. A read
    // becomes HEAD so no rows are transferred, while writes and procedures keep their method.
    Query counting = *this;
    if (counting.m_count == Count::None)
        counting.m_count = Count::Exact;
    if (counting.m_operation == Operation::Read)
        counting.m_head = true;
    return countOf(counting.send(std::move(token)));
}

} // namespace kestro::backend
