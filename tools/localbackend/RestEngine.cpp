/*
 * Answers the REST requests the app makes against the local tables, in the form of the hosted REST
 * service. handle checks the schema profile, sends "rpc/<name>" paths to a registered procedure
 * and plain table names to a TableRequest, and turns a RestError or an allocation failure into a
 * JSON error reply. TableRequest reads the Accept and Prefer headers and the query once, in its
 * constructor, and then one of read, insert, update or remove does the work. Every row write goes
 * through insertRow, updateRow or deleteRow, which record both an undo entry and a change event.
 * On any throw, rollback replays the undo entries backwards, and publish emits the recorded
 * changes only once a reply has been built.
 */
#include "localbackend/RestEngine.h"

#include "localbackend/RestQuery.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace kestro::localbackend::detail {

namespace {

// One request on one table, answered by the handler of its method. Writes change the table row by
// row and keep an undo list, so a failure part-way (a duplicate key, a refused row) leaves the
// table, its indexes and the store as they were.
class TableRequest {
public:
    // Can already fail here, with a 406 for an Accept header it cannot serve, before any handler
    // runs; the query is bound to the caller taken from the request's user id.
    TableRequest(LocalTables::Data &data, Table &table, const RecordedRequest &request)
        : m_data(data)
        , m_table(table)
        , m_request(request)
        , m_prefer(parsePrefer(request.header("prefer")))
        , m_query(data, table, data.caller(request.userId))
    {
        // An Accept of vnd.pgrst.object asks for one bare object instead of an array; an empty
        // Accept is served as JSON.
        const QByteArray accept = request.header("accept");
        m_single = accept.contains("application/vnd.pgrst.object");
        if (!accept.isEmpty() && !m_single && !accept.contains("application/json") && !accept.contains("*/*")
            && !accept.contains("application/vnd.pgrst.array"))
            fail(406, QStringLiteral("PGRST107"), QStringLiteral("None of these media types are available: %1").arg(QString::fromUtf8(accept)));
        // The "nulls=stripped" parameter of the Accept type tells the query to leave null fields
        // out of the rows it writes.
        m_query.setStripNulls(accept.contains("nulls=stripped"));
        // All three count modes count exactly here; the total in Content-Range is then a number
        // instead of "*".
        m_counting = m_prefer.count == QLatin1String("exact") || m_prefer.count == QLatin1String("planned")
            || m_prefer.count == QLatin1String("estimated");
        m_query.read(request);
    }

    Reply read();
    Reply insert();
    Reply update();
    Reply remove();

private:
    // One entry per row write; rid is the row's id in the table, and old holds the row as it was
    // before an update or a delete (empty for an insert).
    struct Undo {
        enum class Kind { Inserted, Updated, Deleted } kind;
        qint64 rid;
        QJsonObject old;
    };
    // One change event per row write, with type "INSERT", "UPDATE" or "DELETE"; record is the new
    // row and old is the previous one, either may be empty.
    struct Change {
        QString type;
        QJsonObject record, old;
    };

    Reply finish(const Query::Shaped &rows, int status, const QByteArray &contentRange) const;
    Reply writeReply(const QList<QJsonObject> &affected, int status, const QByteArray &contentRange);
    QList<QJsonObject> parseBody() const;
    void checkWriteColumns(const QStringList &columns) const;
    [[noreturn]] void duplicate(const QPair<QString, QStringList> &constraint, const QJsonObject &row) const;
    [[noreturn]] void refused() const;
    void checkUnique(qint64 rid);
    // A caller's rules beyond ownership: what it may not write is dropped, what a new or changed
    // row must be is checked.
    bool callerRules() const { return m_table.access.enabled && !m_query.caller().service; }
    void dropServerColumns(QJsonObject &row) const;
    // The values a write gives typed columns, in the form they are kept (RestError when one does
    // not fit its column).
    void checkValues(QJsonObject &values) const;
    void checkRow(const QJsonObject &row) const;

    qint64 insertRow(const QJsonObject &row);
    void updateRow(qint64 rid, const QJsonObject &row);
    void deleteRow(qint64 rid);
    void rollback();
    void publish();
    Reply publishWith(const QList<QJsonObject> &affected, int status, const QByteArray &contentRange);
    QByteArray total(qint64 count) const { return m_counting ? QByteArray::number(count) : QByteArray("*"); }

    LocalTables::Data &m_data;
    Table &m_table;
    const RecordedRequest &m_request;
    Prefer m_prefer;
    Query m_query;
    bool m_single = false;
    bool m_counting = false;
    // Kept in write order; rollback walks it from the back.
    QList<Undo> m_undo;
    // Sent only by publish; rollback empties it, so a failed write emits no events.
    QList<Change> m_changes;
};

// A single-object request must shape exactly one row, or it gets a 406. The object body is the
// array text with its first and last bytes cut, so "[{"a":1}]" becomes {"a":1}. Content-Range is
// added only when one is given.
Reply TableRequest::finish(const Query::Shaped &rows, int status, const QByteArray &contentRange) const
{
    Reply reply;
    reply.status = status;
    if (m_single) {
        if (rows.count != 1)
            fail(406, QStringLiteral("PGRST116"), QStringLiteral("Cannot coerce the result to a single JSON object"),
                 QStringLiteral("The result contains %1 rows").arg(rows.count));
        reply.body = rows.json.mid(1, rows.json.size() - 2);
        reply.headers.emplaceBack("Content-Type", "application/vnd.pgrst.object+json; charset=utf-8");
    } else {
        reply.body = rows.json;
        reply.headers.emplaceBack("Content-Type", "application/json; charset=utf-8");
    }
    if (!contentRange.isEmpty())
        reply.headers.emplaceBack("Content-Range", contentRange);
    return reply;
}

// With return=representation the affected rows are shaped by the request's select, and a 204
// becomes 200 because a body is now sent; otherwise the reply has only its status and
// Content-Range.
Reply TableRequest::writeReply(const QList<QJsonObject> &affected, int status, const QByteArray &contentRange)
{
    if (m_prefer.returnMode == QLatin1String("representation"))
        return finish(m_query.represent(affected), status == 204 ? 200 : status, contentRange);
    Reply reply;
    reply.status = status;
    reply.headers.emplaceBack("Content-Range", contentRange);
    return reply;
}

// An object is one row and an array is one row per element, so "[]" gives no rows. An empty body,
// invalid JSON, a bare number or string, or any non-object array element fails with PGRST102.
QList<QJsonObject> TableRequest::parseBody() const
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(m_request.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        fail(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
    QList<QJsonObject> objects;
    if (document.isObject()) {
        objects.append(document.object());
    } else if (document.isArray()) {
        for (const QJsonValue &value : document.array()) {
            if (!value.isObject())
                fail(400, QStringLiteral("PGRST102"), QStringLiteral("All object keys must match"));
            objects.append(value.toObject());
        }
    } else {
        fail(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
    }
    return objects;
}

// Only a strict table refuses a column it does not have; any other table takes any key.
void TableRequest::checkWriteColumns(const QStringList &columns) const
{
    for (const QString &column : columns) {
        if (m_table.strict && !m_table.hasColumn(column))
            fail(400, QStringLiteral("PGRST204"),
                 QStringLiteral("Could not find the '%1' column of '%2' in the schema cache").arg(column, m_table.name));
    }
}

// For a constraint ("t_pkey", ["id"]) and a row with id 7, the detail reads "Key (id)=(7) already
// exists."
void TableRequest::duplicate(const QPair<QString, QStringList> &constraint, const QJsonObject &row) const
{
    QStringList values;
    for (const QString &column : constraint.second)
        values.append(asText(row.value(column)));
    fail(409, QStringLiteral("23505"), QStringLiteral("duplicate key value violates unique constraint \"%1\"").arg(constraint.first),
         QStringLiteral("Key (%1)=(%2) already exists.").arg(constraint.second.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))));
}

// As the hosted project answers a write that a row policy refuses: 401 without a user, else 403.
void TableRequest::refused() const
{
    fail(m_query.caller().userId.isEmpty() ? 401 : 403, QStringLiteral("42501"),
         QStringLiteral("new row violates row-level security policy for table \"%1\"").arg(m_table.name));
}

// A caller under the table's rules cannot set these columns; removing them from the patch leaves
// their stored values in place. A service caller keeps them.
void TableRequest::dropServerColumns(QJsonObject &row) const
{
    if (callerRules()) {
        for (const QString &column : m_table.access.serverColumns)
            row.remove(column);
    }
}

// The store's first fault becomes a 400 with the store's own code and message.
void TableRequest::checkValues(QJsonObject &values) const
{
    if (const auto fault = m_data.checkValues(m_table, values))
        fail(400, fault->code, fault->message);
}

// Checks a row just before it is written: the type of a sequenced table's id, then the table's own
// check for callers under its rules.
void TableRequest::checkRow(const QJsonObject &row) const
{
    // A sequence's integer id as the database's bigint column takes it.
    if (LocalTables::Data::sequenced(m_table) && row.contains(QStringLiteral("id"))) {
        const QJsonValue id = row.value(QStringLiteral("id"));
        // Only an id the row carries is checked; an explicit null is refused with 23502, while a
        // row without an id is not checked here at all.
        if (id.isNull())
            fail(400, QStringLiteral("23502"),
                 QStringLiteral("null value in column \"id\" of relation \"%1\" violates not-null constraint").arg(m_table.name));
        if (id.isDouble()) {
            const double number = id.toDouble();
            // The bounds are -2^63 and 2^63, exactly representable as doubles; the negated form
            // also refuses NaN. For example, 9.3e18 fails with 22003.
            if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0))
                fail(400, QStringLiteral("22003"), QStringLiteral("value \"%1\" is out of range for type bigint").arg(asText(id)));
            // A fraction such as 1.5 fails with 22P02, while a whole double such as 7.0 passes.
            if (number != std::trunc(number))
                fail(400, QStringLiteral("22P02"), QStringLiteral("invalid input syntax for type bigint: \"%1\"").arg(asText(id)));
        }
    }
    // The table's check function runs only for callers under its rules, and checkName names it in
    // the error.
    if (callerRules() && m_table.access.check && !m_table.access.check(row))
        fail(400, QStringLiteral("23514"),
             QStringLiteral("new row for relation \"%1\" violates check constraint \"%2\"").arg(m_table.name, m_table.access.checkName));
}

// Runs after the row is already in the table, so the store's indexes include it; the error shows
// the stored row's values. The caller's catch then undoes the write.
void TableRequest::checkUnique(qint64 rid)
{
    if (const auto broken = m_data.violation(m_table, rid))
        duplicate(*broken, m_table.rows.at(rid));
}

// The change event records the row exactly as it is passed here.
qint64 TableRequest::insertRow(const QJsonObject &row)
{
    const qint64 rid = m_data.insertRow(m_table, row);
    m_undo.append({Undo::Kind::Inserted, rid, {}});
    m_changes.append({QStringLiteral("INSERT"), row, {}});
    return rid;
}

void TableRequest::updateRow(qint64 rid, const QJsonObject &row)
{
    const QJsonObject old = m_table.rows.at(rid);
    m_data.updateRow(m_table, rid, row);
    m_undo.append({Undo::Kind::Updated, rid, old});
    m_changes.append({QStringLiteral("UPDATE"), row, old});
}

void TableRequest::deleteRow(qint64 rid)
{
    const QJsonObject old = m_table.rows.at(rid);
    m_data.deleteRow(m_table, rid);
    m_undo.append({Undo::Kind::Deleted, rid, old});
    m_changes.append({QStringLiteral("DELETE"), {}, old});
}

// Walking backwards lets a row written twice end at its first old value and brings a deleted row
// back before older entries touch it.
void TableRequest::rollback()
{
    for (auto it = m_undo.crbegin(); it != m_undo.crend(); ++it) {
        switch (it->kind) {
        case Undo::Kind::Inserted: m_data.deleteRow(m_table, it->rid); break;
        case Undo::Kind::Updated: m_data.updateRow(m_table, it->rid, it->old); break;
        case Undo::Kind::Deleted:
            // The deleted row is put back at its own rid, then passed to the store's updateRow
            // with the same content.
            m_table.add(it->old, it->rid);
            m_data.updateRow(m_table, it->rid, it->old);
            break;
        }
    }
    m_undo.clear();
    // Emptying the changes means a later publish has nothing to send.
    m_changes.clear();
}

// The reply of a write; a representation that fails (a select beyond a request's budget) undoes
// the write, so a refused request has changed nothing.
Reply TableRequest::publishWith(const QList<QJsonObject> &affected, int status, const QByteArray &contentRange)
{
    Reply reply;
    try {
        reply = writeReply(affected, status, contentRange);
    } catch (...) {
        rollback();
        throw;
    }
    // Events go out only once the reply has been built.
    publish();
    return reply;
}

void TableRequest::publish()
{
    for (const Change &change : std::as_const(m_changes))
        m_data.emitChange(m_table.name, change.type, change.record, change.old);
}

// Offset and limit start from the query's top level; a Range header replaces the offset and can
// only narrow the limit.
Reply TableRequest::read()
{
    qint64 offset = m_query.top().offset;
    std::optional<qint64> limit = m_query.top().limit;
    const QByteArray range = m_request.header("range");
    if (!range.isEmpty()) {
        // "first-last" or "first-", both whole numbers of rows counted from 0.
        const qsizetype dash = range.indexOf('-');
        const QByteArray fromText = range.left(dash).trimmed();
        const QByteArray toText = range.mid(dash + 1).trimmed();
        auto digits = [](const QByteArray &text) {
            return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        bool okFrom = false;
        // okTo starts true when the last part is empty, so an open range such as "5-" passes.
        bool okTo = toText.isEmpty();
        const qint64 from = digits(fromText) ? fromText.toLongLong(&okFrom) : 0;
        const qint64 to = digits(toText) ? toText.toLongLong(&okTo) : 0;
        // A dash at the start ("-5") or no dash at all (index -1) is refused, as is a last part
        // before the first, e.g. "10-5".
        if (dash <= 0 || !okFrom || !okTo || (!toText.isEmpty() && (!digits(toText) || to < from)))
            fail(400, QStringLiteral("PGRST100"), QStringLiteral("failed to parse the Range header"),
                 QStringLiteral("expected \"first-last\" or \"first-\" with whole numbers of rows, first <= last: \"%1\"")
                     .arg(QString::fromLatin1(range.left(100))));
        offset = from;
        // "0-9223372036854775807" asks for every row: a span that does not fit one more row is
        // no limit at all, never an overflow.
        if (!toText.isEmpty() && to - from < std::numeric_limits<qint64>::max()) {
            // "0-9" gives 10 rows; if the query already limits to 5, the smaller 5 stays.
            const qint64 rows = to - from + 1;
            limit = limit ? qMin(*limit, rows) : rows;
        }
    }
    const bool head = m_request.method == QLatin1String("HEAD");
    const Query::Page page = head ? m_query.pageHead(offset, limit, m_counting) : m_query.page(offset, limit, m_counting);
    // A past-the-end offset is a 416 only when counting. With 5 rows, "Range: 5-" fails, while
    // offset 0 on an empty table does not.
    if (m_counting && offset > 0 && offset >= page.total)
        fail(416, QStringLiteral("PGRST103"), QStringLiteral("Requested range not satisfiable"),
             QStringLiteral("An offset of %1 was requested, but there are only %2 rows.").arg(offset).arg(page.total));
    const QByteArray totalText = total(page.total);
    const QByteArray contentRange = page.count == 0
        ? "*/" + totalText
        : QByteArray::number(offset) + '-' + QByteArray::number(offset + page.count - 1) + '/' + totalText;
    // 206 only when counting shows the page holds fewer rows than exist.
    const int status = m_counting && page.count < page.total ? 206 : 200;
    Reply reply = finish(page, status, contentRange);
    if (head)
        reply.body.clear();
    return reply;
}

Reply TableRequest::insert()
{
    const QList<QJsonObject> objects = parseBody();
    QStringList payloadColumns;
    // A "columns" parameter fixes which keys each object gives; otherwise the columns are the
    // union of all objects' keys, in first-seen order.
    const QString columnsParam = m_request.queryValue(QStringLiteral("columns"));
    if (!columnsParam.isNull()) {
        for (const QString &column : splitTopLevel(columnsParam, QLatin1Char(',')))
            payloadColumns.append(unquoteIdentifier(column));
    } else {
        for (const QJsonObject &object : objects) {
            for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
                if (!payloadColumns.contains(it.key()))
                    payloadColumns.append(it.key());
            }
        }
    }
    // The column check runs before server columns are dropped, so on a strict table even a server
    // column must exist.
    checkWriteColumns(payloadColumns);
    if (callerRules())
        payloadColumns.removeIf([this](const QString &column) { return m_table.access.serverColumns.contains(column); });
    // The columns the payload supplies, which withDefaults later treats as given.
    const QSet<QString> given(payloadColumns.begin(), payloadColumns.end());
    const bool upsert = m_prefer.resolution == QLatin1String("merge-duplicates") || m_prefer.resolution == QLatin1String("ignore-duplicates");
    // The conflict columns are the primary key unless on_conflict names others.
    QStringList conflict = m_table.primaryKey;
    const QString onConflict = m_request.queryValue(QStringLiteral("on_conflict"));
    if (!onConflict.isNull()) {
        conflict.clear();
        for (const QString &column : splitTopLevel(onConflict, QLatin1Char(',')))
            conflict.append(unquoteIdentifier(column));
    }
    std::optional<QPair<QString, QStringList>> conflictConstraint;
    if (upsert) {
        const QSet<QString> wanted(conflict.begin(), conflict.end());
        // The first constraint whose column set equals the conflict columns, in any order; with
        // none, an upsert fails with 42P10.
        for (const auto &constraint : m_table.constraints()) {
            if (!conflictConstraint && QSet<QString>(constraint.second.begin(), constraint.second.end()) == wanted)
                conflictConstraint = constraint;
        }
        if (!conflictConstraint)
            fail(400, QStringLiteral("42P10"), QStringLiteral("there is no unique or exclusion constraint matching the ON CONFLICT specification"));
    }
    const Caller &caller = m_query.caller();
    // Checked once, before any row is built.
    if (!m_data.canWriteAny(m_table, caller))
        refused();

    // Ids drawn by a failed insert stay drawn: after rollback the sequence keeps the larger of its
    // current and starting values, and is saved when it moved.
    const qint64 sequenceBefore = m_table.sequence;
    QList<QJsonObject> affected;
    QSet<qint64> touched;
    bool inserted = false;
    try {
        for (const QJsonObject &object : objects) {
            QJsonObject row;
            // With payload columns a and b and an object giving only a: under missing=default, b
            // gets its default if the table has one, else it stays out for withDefaults; otherwise
            // b is null.
            for (const QString &column : payloadColumns) {
                if (object.contains(column))
                    row.insert(column, object.value(column));
                else if (m_prefer.missing == QLatin1String("default") && m_table.defaults.contains(column))
                    row.insert(column, m_table.defaults.value(column)());
                else if (m_prefer.missing != QLatin1String("default"))
                    row.insert(column, QJsonValue());
            }
            checkValues(row);
            // With missing=default, a column left out of the row is no longer counted as given.
            QSet<QString> present = given;
            if (m_prefer.missing == QLatin1String("default")) {
                for (const QString &column : payloadColumns) {
                    if (!row.contains(column))
                        present.remove(column);
                }
            }
            if (conflictConstraint) {
                bool hasNull = false;
                // A key with a null in it matches no existing row, so such a row is always
                // inserted.
                const QString key = Table::compositeKey(conflictConstraint->second, row, &hasNull);
                const QList<qint64> existing = hasNull ? QList<qint64>() : m_table.constraintIndex(*conflictConstraint).value(key);
                if (!existing.isEmpty()) {
                    const qint64 rid = existing.first();
                    // touched also holds rows this request inserted, so two objects with the same
                    // key fail with 21000: the second finds the first's new row.
                    if (touched.contains(rid))
                        fail(500, QStringLiteral("21000"), QStringLiteral("ON CONFLICT DO UPDATE command cannot affect row a second time"),
                             QJsonValue::Null, QStringLiteral("Ensure that no rows proposed for insertion within the same command have duplicate constrained values."));
                    touched.insert(rid);
                    // ignore-duplicates leaves the existing row as it is and out of the affected
                    // rows.
                    if (m_prefer.resolution == QLatin1String("ignore-duplicates"))
                        continue;
                    const QJsonObject &old = m_table.rows.at(rid);
                    // The existing row must be readable and writable by the caller, and the merged
                    // row must be writable too.
                    if (!m_data.canRead(m_table, old, caller) || !m_data.mayWrite(m_table, old, caller))
                        refused();
                    QJsonObject merged = old;
                    for (auto it = row.constBegin(); it != row.constEnd(); ++it)
                        merged.insert(it.key(), it.value());
                    if (!m_data.mayWrite(m_table, merged, caller))
                        refused();
                    checkRow(merged);
                    updateRow(rid, merged);
                    checkUnique(rid);
                    affected.append(merged);
                    continue;
                }
            }
            // A new row gets the table's defaults for every column not counted as given.
            const QJsonObject full = m_data.withDefaults(m_table, row, present);
            if (!m_data.mayWrite(m_table, full, caller))
                refused();
            checkRow(full);
            const qint64 rid = insertRow(full);
            touched.insert(rid);
            checkUnique(rid);
            affected.append(full);
            inserted = true;
        }
    } catch (...) {
        rollback();
        if (m_table.sequence != sequenceBefore) {
            m_table.sequence = qMax(m_table.sequence, sequenceBefore);
            m_data.saveSequence(m_table);
        }
        throw;
    }
    // 200 when an upsert inserted nothing, only updating or ignoring rows (or got an empty array);
    // otherwise 201.
    const int status = upsert && !inserted ? 200 : 201;
    return publishWith(affected, status, "*/" + total(affected.size()));
}

Reply TableRequest::update()
{
    // The body must be exactly one object; parseBody lets a one-element array pass as well.
    const QList<QJsonObject> objects = parseBody();
    if (objects.size() != 1)
        fail(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
    QJsonObject patch = objects.first();
    checkWriteColumns(patch.keys());
    dropServerColumns(patch);
    checkValues(patch);
    const Caller &caller = m_query.caller();
    // Rows the caller may not change match no row, as a row policy's USING clause makes them.
    const QList<qint64> rids = m_query.matching([&](const QJsonObject &row) {
        return m_data.canRead(m_table, row, caller) && m_data.mayWrite(m_table, row, caller);
    });
    QList<QJsonObject> affected;
    try {
        for (qint64 rid : rids) {
            QJsonObject updated = m_table.rows.at(rid);
            for (auto it = patch.constBegin(); it != patch.constEnd(); ++it)
                updated.insert(it.key(), it.value());
            // A patch that would put a matched row out of the caller's reach is refused for the
            // whole request, not skipped.
            if (!m_data.mayWrite(m_table, updated, caller))
                refused();
            checkRow(updated);
            updateRow(rid, updated);
            affected.append(updated);
        }
        for (qint64 rid : rids)
            checkUnique(rid);   // after all: a row may take a value another row of this update gives up
    } catch (...) {
        rollback();
        throw;
    }
    const QByteArray range = affected.isEmpty() ? "*/" + total(0)
                                                : "0-" + QByteArray::number(affected.size() - 1) + '/' + total(affected.size());
    return publishWith(affected, 204, range);
}

// Deletes each row the filters match that the caller may both read and write; rows outside that
// reach are simply not matched.
Reply TableRequest::remove()
{
    const Caller &caller = m_query.caller();
    const QList<qint64> rids = m_query.matching([&](const QJsonObject &row) {
        return m_data.canRead(m_table, row, caller) && m_data.mayWrite(m_table, row, caller);
    });
    QList<QJsonObject> removed;
    for (qint64 rid : rids)
        removed.append(m_table.rows.at(rid));
    // The representation is shaped before any delete, while the rows are still in the table.
    const Query::Shaped shaped = m_prefer.returnMode == QLatin1String("representation") ? m_query.represent(removed) : Query::Shaped();
    try {
        for (qint64 rid : rids)
            deleteRow(rid);
    } catch (...) {
        rollback();
        throw;
    }
    // Events go out only after every delete has succeeded.
    publish();
    const QByteArray range = "*/" + total(removed.size());
    if (m_prefer.returnMode == QLatin1String("representation"))
        return finish(shaped, 200, range);
    Reply reply;
    reply.status = 204;
    reply.headers.emplaceBack("Content-Range", range);
    return reply;
}

} // namespace

// Every error body has the same four keys: code, message, details and hint.
Reply RestEngine::error(int status, const QString &code, const QString &message, const QJsonValue &details, const QJsonValue &hint)
{
    return Reply::json(QJsonObject{{QStringLiteral("code"), code},
                                   {QStringLiteral("message"), message},
                                   {QStringLiteral("details"), details},
                                   {QStringLiteral("hint"), hint}},
                       status);
}

// The profile is read from Accept-Profile for GET and HEAD and from Content-Profile otherwise;
// only none or "public" passes.
Reply RestEngine::handle(const RecordedRequest &request, const QString &path)
{
    try {
        const QByteArray profile = request.method == QLatin1String("GET") || request.method == QLatin1String("HEAD")
            ? request.header("accept-profile")
            : request.header("content-profile");
        if (!profile.isEmpty() && profile != "public")
            fail(406, QStringLiteral("PGRST106"), QStringLiteral("Invalid schema: %1").arg(QString::fromUtf8(profile)),
                 QJsonValue::Null, QStringLiteral("Only the following schemas are exposed: public"));
        // The rpc prefix is tested before the slash rule, so "rpc/<name>" is not refused as a
        // nested path.
        if (path.startsWith(QLatin1String("rpc/")))
            return handleRpc(request, path.mid(4));
        // An empty path or one with more segments, such as "a/b", is a 404.
        if (path.isEmpty() || path.contains(QLatin1Char('/')))
            fail(404, QStringLiteral("PGRST125"), QStringLiteral("Invalid path specified in request URL"));
        return handleTable(request, path);
    } catch (const RestError &e) {
        return error(e.status, e.code, e.message, e.details, e.hint);
    } catch (const std::bad_alloc &) {
        // One request that memory cannot hold ends alone, as the database fails a statement and
        // not the server; a table write puts its rows back on the way out.
        return error(503, QStringLiteral("53200"), QStringLiteral("out of memory"),
                     QStringLiteral("The request needed more memory than the local backend could get."));
    }
}

// GET and HEAD take their arguments from the query parameters that are not reserved; POST takes a
// JSON object body, and an empty or all-whitespace body means no arguments. Any other method is a
// 405.
Reply RestEngine::handleRpc(const RecordedRequest &request, const QString &name)
{
    QJsonObject args;
    if (request.method == QLatin1String("GET") || request.method == QLatin1String("HEAD")) {
        for (const auto &[key, value] : request.query) {
            if (!isReservedParameter(key))
                args.insert(key, value);
        }
    } else if (request.method == QLatin1String("POST")) {
        if (!request.body.trimmed().isEmpty()) {
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
            if (parseError.error != QJsonParseError::NoError || !document.isObject())
                fail(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
            args = document.object();
        }
    } else {
        fail(405, QStringLiteral("PGRST101"), QStringLiteral("Only GET, HEAD and POST are allowed for functions"));
    }
    const auto it = m_procedures.constFind(name);
    // An unknown name is a 404 that lists the argument names it was called with.
    if (it == m_procedures.constEnd()) {
        const QStringList keys = args.keys();
        fail(404, QStringLiteral("PGRST202"),
             QStringLiteral("Could not find the function public.%1(%2) in the schema cache").arg(name, keys.join(QStringLiteral(", "))),
             QStringLiteral("Searched for the function public.%1 with parameters %2 or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache.")
                 .arg(name, keys.join(QStringLiteral(", "))));
    }
    // The procedure gets both the arguments and the whole request, and its reply is returned as it
    // is.
    return (*it)(args, request);
}

// An unknown table is a 404; constructing the handler may already fail on Accept, and a method
// other than GET, HEAD, POST, PATCH or DELETE is a 405.
Reply RestEngine::handleTable(const RecordedRequest &request, const QString &tableName)
{
    LocalTables::Data &data = m_tables.data();
    Table *table = data.table(tableName);
    if (!table)
        fail(404, QStringLiteral("PGRST205"), QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(tableName));
    TableRequest handler(data, *table, request);
    const QString &method = request.method;
    if (method == QLatin1String("GET") || method == QLatin1String("HEAD"))
        return handler.read();
    if (method == QLatin1String("POST"))
        return handler.insert();
    if (method == QLatin1String("PATCH"))
        return handler.update();
    if (method == QLatin1String("DELETE"))
        return handler.remove();
    fail(405, QStringLiteral("PGRST117"), QStringLiteral("Unsupported HTTP method: %1").arg(method));
}

} // namespace kestro::localbackend::detail
