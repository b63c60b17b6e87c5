/*
 * Reads a request into the pieces a Query answers from, and enforces the request's bounds. read()
 * parses the select list and checks its size. It then files every filter, order, limit and offset
 * under the canonical path of the embed it names. Finally it copies the top-level options into
 * m_top and sets m_filtersByShape, both of which the paging code uses, so read() runs before it.
 * spend() adds to one work counter for the Query's whole life and checks the response size each
 * time it is called. parsePrefer() stands apart and only splits the Prefer header.
 */
#include "localbackend/RestQuery.h"

namespace kestro::localbackend::detail {

// Each comma-separated "key=value" item is trimmed. Items without "=" and unknown keys are
// skipped, and a repeated key keeps its last value. For example, "return=representation,
// count=exact" sets returnMode and count. Values are stored without checks.
Prefer parsePrefer(const QByteArray &header)
{
    Prefer prefer;
    for (const QByteArray &part : header.split(',')) {
        const QByteArray item = part.trimmed();
        const qsizetype eq = item.indexOf('=');
        if (eq < 0)
            continue;
        const QString key = QString::fromLatin1(item.left(eq).trimmed());
        const QString value = QString::fromLatin1(item.mid(eq + 1).trimmed());
        if (key == QLatin1String("return"))
            prefer.returnMode = value;
        else if (key == QLatin1String("count"))
            prefer.count = value;
        else if (key == QLatin1String("resolution"))
            prefer.resolution = value;
        else if (key == QLatin1String("missing"))
            prefer.missing = value;
    }
    return prefer;
}

namespace {

// Names skipped as filters. read() still handles order, limit and offset itself.
const QSet<QString> kReserved = {QStringLiteral("select"), QStringLiteral("order"), QStringLiteral("limit"),
                                 QStringLiteral("offset"), QStringLiteral("on_conflict"), QStringLiteral("columns"),
                                 QStringLiteral("apikey")};

} // namespace

bool isReservedParameter(const QString &name)
{
    return kReserved.contains(name);
}

Query::Query(LocalTables::Data &data, Table &table, Caller caller)
    : m_data(data)
    , m_table(table)
    , m_caller(std::move(caller))
{
}

void Query::read(const RecordedRequest &request)
{
    const Table &table = m_table;
    LocalTables::Data &data = m_data;
    const QString selectText = request.queryValue(QStringLiteral("select"));
    // Only a missing select falls back to "*"; a present but empty value goes to parseSelect as it
    // is.
    m_select = parseSelect(selectText.isNull() ? QStringLiteral("*") : selectText);
    resolve(m_select, table);
    checkTargetList(m_select, table);

    // Which table each embed path points at, to check filter columns.
    QHash<QString, const Table *> paths;
    // The empty path stands for the requested table itself.
    paths.insert(QString(), &table);
    std::function<void(const QList<SelectItem> &, const QString &)> collect = [&](const QList<SelectItem> &items, const QString &prefix) {
        for (const SelectItem &item : items) {
            if (item.kind != SelectItem::Kind::Embed)
                continue;
            const QString path = embedPath(prefix, item.key());
            paths.insert(path, data.table(embedTarget(item)));
            // The table name still addresses an aliased embed (deprecated, but accepted).
            if (!item.alias.isEmpty() && !paths.contains(embedPath(prefix, item.name)))
                paths.insert(embedPath(prefix, item.name), data.table(embedTarget(item)));
            // The children of a count-only embed get no paths, so filters below such an embed are
            // refused by pathTable.
            if (!item.countOnly)
                collect(item.children, path);
        }
    };
    collect(m_select, QString());
    auto pathTable = [&](const QString &path) -> const Table * {
        const Table *t = paths.value(path);
        if (!t)
            fail(400, QStringLiteral("PGRST108"),
                 QStringLiteral("'%1' is not an embedded resource in this request").arg(path), QJsonValue::Null,
                 QStringLiteral("Verify that '%1' is included in the 'select' query parameter.").arg(path));
        return t;
    };
    // Resolve aliases given by table name to the key path the shaper uses.
    auto canonical = [&](const QString &path) -> QString {
        if (path.isEmpty())
            return path;
        std::function<QString(const QList<SelectItem> &, const QStringList &, const QString &)> find =
            [&](const QList<SelectItem> &items, const QStringList &segments, const QString &prefix) -> QString {
            if (segments.isEmpty())
                return prefix;
            for (const SelectItem &item : items) {
                if (item.kind == SelectItem::Kind::Embed && (item.key() == segments.first() || item.name == segments.first())) {
                    const QString next = embedPath(prefix, item.key());
                    return find(item.children, segments.mid(1), next);
                }
            }
            return path;
        };
        return find(m_select, path.split(QLatin1Char('.')), QString());
    };

    // Each parameter is one of three kinds: a modifier ("order" or "items.limit"), a logic tree
    // ("or", "items.not.and"), or a column filter whose last segment is the column.
    for (const auto &[name, value] : request.query) {
        const bool modifier = name == QLatin1String("order") || name == QLatin1String("limit") || name == QLatin1String("offset");
        if (isReservedParameter(name) && !modifier)
            continue;
        QStringList segments = name.split(QLatin1Char('.'));
        const QString last = segments.last();
        // A bare "order", "limit" or "offset" leaves an empty path, which is the top level.
        if (modifier || (segments.size() > 1 && (last == QLatin1String("order") || last == QLatin1String("limit") || last == QLatin1String("offset")))) {
            segments.removeLast();
            const QString path = segments.join(QLatin1Char('.'));
            const Table *t = pathTable(path);
            EmbedOptions &opts = m_options[canonical(path)];
            if (last == QLatin1String("order")) {
                opts.order = parseOrder(value);
                for (const OrderTerm &term : opts.order) {
                    // Terms on an embed ("b(c)") are not checked against this table's columns.
                    if (!term.column.contains(QLatin1Char('(')))
                        checkColumn(*t, term.column);
                }
            } else {
                bool ok = false;
                const qint64 number = value.toLongLong(&ok);
                // Refuses values such as "-1", "1.5" or "ten".
                if (!ok || number < 0)
                    parseFailure(QStringLiteral("\"failed to parse %1\"").arg(name),
                                 QStringLiteral("%1 must be a whole number of rows, 0 or more: \"%2\"").arg(last, value.left(100)));
                if (last == QLatin1String("limit"))
                    opts.limit = number;
                else
                    opts.offset = number;
            }
            continue;
        }
        if (last == QLatin1String("or") || last == QLatin1String("and")) {
            segments.removeLast();
            bool negate = false;
            if (!segments.isEmpty() && segments.last() == QLatin1String("not")) {
                negate = true;
                segments.removeLast();
            }
            const QString path = segments.join(QLatin1Char('.'));
            const Table *t = pathTable(path);
            Condition logic = parseLogic(last, negate, value, value, 1);
            // Checks the column of every leaf in the tree, at any depth, against the path's table.
            std::function<void(const Condition &)> check = [&](const Condition &c) {
                if (c.kind == Condition::Kind::Leaf)
                    checkColumn(*t, c.column);
                for (const Condition &child : c.children)
                    check(child);
            };
            check(logic);
            readValues(logic, *t);
            m_options[canonical(path)].conditions.append(logic);
            continue;
        }
        // For "items.price=gt.5", the column is "price" and the path is "items".
        const QString column = unquoteIdentifier(segments.takeLast());
        const QString path = segments.join(QLatin1Char('.'));
        const Table *t = pathTable(path);
        checkColumn(*t, column);
        Condition condition = parseOperation(column, value, false);
        readValues(condition, *t);
        m_options[canonical(path)].conditions.append(condition);
    }
    // Pattern filters are counted across all paths together, not per embed.
    int patterns = 0;
    for (const EmbedOptions &options : std::as_const(m_options))
        patterns += patternFilters(options.conditions);
    if (patterns > kMaxPatternFilters)
        fail(400, QStringLiteral("54000"),
             QStringLiteral("the request has %1 pattern filters, more than the %2 one request may have").arg(patterns).arg(kMaxPatternFilters),
             QJsonValue::Null, QStringLiteral("Match with fewer patterns, or with eq and in."));
    // When the query names no top-level option, m_top gets default options: no filters, no order,
    // offset 0.
    m_top = m_options.value(QString());
    // Decides whether accept() shapes each matching row ahead of the page.
    m_filtersByShape = shapingFilters(m_select);
}

// As the database refuses a select list beyond its limit before it reads a row: a "*" counts
// every column it stands for, an embed one entry (its own list is counted on its own).
void Query::checkTargetList(const QList<SelectItem> &items, const Table &table) const
{
    qint64 entries = 0;
    for (const SelectItem &item : items) {
        // For example, "*,b(*)" on a 10-column table counts 10 + 1 = 11 here; b's own list is
        // checked in the recursive call.
        entries += item.kind == SelectItem::Kind::Star ? table.columns.size() : 1;
        if (item.kind == SelectItem::Kind::Embed && !item.countOnly)
            checkTargetList(item.children, *m_data.table(embedTarget(item)));
    }
    if (entries > kMaxTargetEntries)
        fail(400, QStringLiteral("54011"), QStringLiteral("target lists can have at most %1 entries").arg(kMaxTargetEntries),
             QStringLiteral("The select list of '%1' stands for %2 columns.").arg(table.name).arg(entries));
}

// Callers pass zero units and an empty array just to recheck the bounds, such as the bytes held so
// far.
void Query::spend(qint64 units, const QByteArray &out, qint64 held)
{
    m_work += units;
    // m_work only grows, so the budget covers every stage of the request together.
    if (m_work > kMaxWorkUnits)
        fail(400, QStringLiteral("54000"),
             QStringLiteral(
                 "the request asks for more than one request may read (%1 units of rows, members and filters)")
                 .arg(kMaxWorkUnits),
             QJsonValue::Null, QStringLiteral("Narrow it with filters, a limit or fewer embeds."));
    // As a server caps what one response may hold: refused before it is all made.
    if (qMax<qint64>(out.size(), held) > kMaxResultBytes)
        fail(400, QStringLiteral("54000"),
             QStringLiteral("the response would be larger than one response may be (%1 MB)")
                 .arg(kMaxResultBytes / (1024 * 1024)),
             QJsonValue::Null, QStringLiteral("Narrow it with filters, a limit or fewer columns."));
}

} // namespace kestro::localbackend::detail
