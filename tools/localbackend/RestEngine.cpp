#include "localbackend/RestEngine.h"

#include "base/IsoDate.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace kestro::localbackend::detail {

namespace {

using Table = LocalTables::Data::Table;
using ForeignKey = LocalTables::Data::ForeignKey;

struct RestError {
    int status;
    QString code;
    QString message;
    QJsonValue details = QJsonValue::Null;
    QJsonValue hint = QJsonValue::Null;
};

[[noreturn]] void fail(int status, const QString &code, const QString &message,
                       const QJsonValue &details = QJsonValue::Null, const QJsonValue &hint = QJsonValue::Null)
{
    throw RestError{status, code, message, details, hint};
}

[[noreturn]] void parseFailure(const QString &message, const QString &details)
{
    fail(400, QStringLiteral("PGRST100"), message, details);
}

QString unquoteIdentifier(QString name)
{
    name = name.trimmed();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        return name.mid(1, name.size() - 2);
    return name;
}

// Splits at top-level `separator`, keeping quoted text and bracketed groups whole.
QStringList splitTopLevel(const QString &text, QChar separator)
{
    QStringList parts;
    QString current;
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            current += c;
            if (c == QLatin1Char('\\') && i + 1 < text.size()) {
                current += text[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('(') || c == QLatin1Char('{') || c == QLatin1Char('[')) {
            ++depth;
        } else if (c == QLatin1Char(')') || c == QLatin1Char('}') || c == QLatin1Char(']')) {
            --depth;
        } else if (c == separator && depth == 0) {
            parts.append(current);
            current.clear();
            continue;
        }
        current += c;
    }
    parts.append(current);
    return parts;
}

// A value that may be double-quoted with backslash escapes.
QString unquoteValue(const QString &value)
{
    if (value.size() < 2 || !value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"')))
        return value;
    QString out;
    for (qsizetype i = 1; i < value.size() - 1; ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size() - 1)
            ++i;
        out += value[i];
    }
    return out;
}

// ---- select ---------------------------------------------------------------------------------

struct SelectItem {
    enum class Kind { Star, Column, Embed };
    Kind kind = Kind::Column;
    QString name;
    QString alias;
    QString hint;
    QString cast;
    bool inner = false;
    bool spread = false;
    QList<SelectItem> children;

    // Resolved for embeds.
    const ForeignKey *fk = nullptr;
    bool toMany = false;     // the embedded table points at us
    bool countOnly = false;

    QString key() const { return alias.isEmpty() ? name : alias; }
};

QString stripWhitespace(const QString &text)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"') && (i == 0 || text[i - 1] != QLatin1Char('\\')))
            quoted = !quoted;
        if (!quoted && c.isSpace())
            continue;
        out += c;
    }
    return out;
}

class SelectParser {
public:
    explicit SelectParser(QString text) : m_text(std::move(text)) {}

    QList<SelectItem> parse()
    {
        QList<SelectItem> items = parseList();
        if (m_pos != m_text.size())
            failHere();
        return items;
    }

private:
    [[noreturn]] void failHere()
    {
        parseFailure(QStringLiteral("\"failed to parse select parameter (%1)\" (line 1, column %2)").arg(m_text).arg(m_pos + 1),
                     QStringLiteral("unexpected \"%1\" expecting field name (* or [a..z0..9_$]), \"...\" or \")\"")
                         .arg(m_pos < m_text.size() ? QString(m_text[m_pos]) : QStringLiteral("end of input")));
    }

    QList<SelectItem> parseList()
    {
        QList<SelectItem> items;
        while (true) {
            items.append(parseItem());
            if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char(',')) {
                ++m_pos;
                continue;
            }
            return items;
        }
    }

    SelectItem parseItem()
    {
        SelectItem item;
        if (m_text.mid(m_pos, 3) == QLatin1String("...")) {
            item.spread = true;
            m_pos += 3;
        }
        QString token;
        bool quoted = false;
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            else if (!quoted && (c == QLatin1Char(',') || c == QLatin1Char('(') || c == QLatin1Char(')')))
                break;
            token += c;
            ++m_pos;
        }
        if (token.isEmpty())
            failHere();
        // cast
        const qsizetype castAt = token.indexOf(QLatin1String("::"));
        if (castAt >= 0) {
            item.cast = token.mid(castAt + 2);
            token.truncate(castAt);
        }
        // alias
        const qsizetype colon = token.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            item.alias = unquoteIdentifier(token.left(colon));
            token = token.mid(colon + 1);
        }
        // hints
        QStringList parts = token.split(QLatin1Char('!'));
        item.name = unquoteIdentifier(parts.takeFirst());
        for (const QString &part : parts) {
            if (part == QLatin1String("inner"))
                item.inner = true;
            else if (part == QLatin1String("left"))
                continue;
            else
                item.hint = unquoteIdentifier(part);
        }
        if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char('(')) {
            ++m_pos;
            item.kind = SelectItem::Kind::Embed;
            if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char(')')) {
                // An empty embed only filters.
            } else {
                item.children = parseList();
            }
            if (m_pos >= m_text.size() || m_text[m_pos] != QLatin1Char(')'))
                failHere();
            ++m_pos;
        } else if (item.name == QLatin1String("*")) {
            item.kind = SelectItem::Kind::Star;
        }
        return item;
    }

    QString m_text;
    qsizetype m_pos = 0;
};

// ---- filters --------------------------------------------------------------------------------

struct Condition {
    enum class Kind { Leaf, Or, And };
    Kind kind = Kind::Leaf;
    bool negate = false;
    QString column;
    QString op;
    QString value;
    QStringList list;
    QList<Condition> children;
};

const QStringList kOperators = {
    QStringLiteral("eq"), QStringLiteral("neq"), QStringLiteral("gt"), QStringLiteral("gte"), QStringLiteral("lt"),
    QStringLiteral("lte"), QStringLiteral("like"), QStringLiteral("ilike"), QStringLiteral("match"),
    QStringLiteral("imatch"), QStringLiteral("is"), QStringLiteral("in"), QStringLiteral("isdistinct"),
    QStringLiteral("cs"), QStringLiteral("cd"), QStringLiteral("ov")};

QStringList parseList(const QString &text, const QString &whole)
{
    if (!text.startsWith(QLatin1Char('(')) || !text.endsWith(QLatin1Char(')')))
        parseFailure(QStringLiteral("\"failed to parse filter (%1)\" (line 1, column 4)").arg(whole),
                     QStringLiteral("unexpected \"%1\" expecting \"(\"").arg(text.left(1)));
    QStringList out;
    const QString inner = text.mid(1, text.size() - 2);
    if (inner.isEmpty())
        return out;
    for (const QString &element : splitTopLevel(inner, QLatin1Char(',')))
        out.append(unquoteValue(element));
    return out;
}

// "[not.]op.value" for a known column.
Condition parseOperation(const QString &column, const QString &expression, bool quotedValues)
{
    Condition c;
    c.column = column;
    QString rest = expression;
    if (rest.startsWith(QLatin1String("not."))) {
        c.negate = true;
        rest = rest.mid(4);
    }
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    QString op = dot < 0 ? rest : rest.left(dot);
    const qsizetype modifier = op.indexOf(QLatin1Char('('));
    if (modifier >= 0)
        op.truncate(modifier);   // (any)/(all) modifiers are not supported; treated as plain
    if (dot < 0 || !kOperators.contains(op))
        parseFailure(QStringLiteral("\"failed to parse filter (%1)\" (line 1, column 1)").arg(expression),
                     QStringLiteral("unexpected \"%1\" expecting \"not\" or operator (eq, gt, ...)").arg(rest.left(1)));
    c.op = op;
    c.value = rest.mid(dot + 1);
    if (op == QLatin1String("in")) {
        c.list = parseList(c.value, expression);
    } else if (quotedValues) {
        c.value = unquoteValue(c.value);
    }
    return c;
}

Condition parseLogic(const QString &kind, bool negate, const QString &body, const QString &whole);

Condition parseTerm(const QString &term, const QString &whole)
{
    QString rest = term;
    bool negate = false;
    if (rest.startsWith(QLatin1String("not."))) {
        negate = true;
        rest = rest.mid(4);
    }
    for (const QString &kind : {QStringLiteral("or"), QStringLiteral("and")}) {
        if (rest.startsWith(kind + QLatin1Char('(')))
            return parseLogic(kind, negate, rest.mid(kind.size()), whole);
    }
    const qsizetype dot = term.indexOf(QLatin1Char('.'));
    if (dot <= 0)
        parseFailure(QStringLiteral("\"failed to parse logic tree (%1)\" (line 1, column 1)").arg(whole),
                     QStringLiteral("unexpected \"%1\" expecting field name").arg(term.left(1)));
    return parseOperation(unquoteIdentifier(term.left(dot)), term.mid(dot + 1), true);
}

Condition parseLogic(const QString &kind, bool negate, const QString &body, const QString &whole)
{
    if (!body.startsWith(QLatin1Char('(')) || !body.endsWith(QLatin1Char(')')))
        parseFailure(QStringLiteral("\"failed to parse logic tree (%1)\" (line 1, column 4)").arg(whole),
                     QStringLiteral("unexpected \"%1\" expecting \"(\"").arg(body.left(1)));
    Condition c;
    c.kind = kind == QLatin1String("or") ? Condition::Kind::Or : Condition::Kind::And;
    c.negate = negate;
    for (const QString &term : splitTopLevel(body.mid(1, body.size() - 2), QLatin1Char(',')))
        c.children.append(parseTerm(term, whole));
    return c;
}

// ---- values ---------------------------------------------------------------------------------

std::optional<QDateTime> asTimestamp(const QString &text)
{
    if (text.size() < 10 || text[4] != QLatin1Char('-'))
        return std::nullopt;
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        QString normal = text;
        normal.replace(QLatin1Char(' '), QLatin1Char('T'));
        parsed = QDateTime::fromString(normal, Qt::ISODateWithMs);
    }
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

int compareJson(const QJsonValue &a, const QJsonValue &b)
{
    if (a.isDouble() && b.isDouble())
        return a.toDouble() < b.toDouble() ? -1 : (a.toDouble() > b.toDouble() ? 1 : 0);
    if (a.isBool() && b.isBool())
        return int(a.toBool()) - int(b.toBool());
    if (a.isString() && b.isString()) {
        const auto da = asTimestamp(a.toString());
        const auto db = asTimestamp(b.toString());
        if (da && db)
            return *da < *db ? -1 : (*da > *db ? 1 : 0);
        return a.toString().compare(b.toString());
    }
    return valueKey(a).compare(valueKey(b));
}

QString asText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Double: return valueKey(value);
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default: return QString();
    }
}

// Compares a stored value with filter text the way the column's type would read it.
int compareWithText(const QJsonValue &value, const QString &text)
{
    if (value.isDouble()) {
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (!ok)
            fail(400, QStringLiteral("22P02"), QStringLiteral("invalid input syntax for type bigint: \"%1\"").arg(text));
        return value.toDouble() < number ? -1 : (value.toDouble() > number ? 1 : 0);
    }
    if (value.isBool()) {
        const QString lower = text.toLower();
        bool parsed;
        if (lower == QLatin1String("true") || lower == QLatin1String("t"))
            parsed = true;
        else if (lower == QLatin1String("false") || lower == QLatin1String("f"))
            parsed = false;
        else
            fail(400, QStringLiteral("22P02"), QStringLiteral("invalid input syntax for type boolean: \"%1\"").arg(text));
        return int(value.toBool()) - int(parsed);
    }
    if (value.isString()) {
        const auto stored = asTimestamp(value.toString());
        const auto given = stored ? asTimestamp(text) : std::nullopt;
        if (stored && given)
            return *stored < *given ? -1 : (*stored > *given ? 1 : 0);
        return value.toString().compare(text);
    }
    return asText(value).compare(text);
}

QRegularExpression likePattern(const QString &pattern, bool caseInsensitive)
{
    QString regex = QStringLiteral("^");
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            regex += QRegularExpression::escape(QString(pattern[++i]));
        } else if (c == QLatin1Char('%') || c == QLatin1Char('*')) {
            regex += QStringLiteral(".*");
        } else if (c == QLatin1Char('_')) {
            regex += QLatin1Char('.');
        } else {
            regex += QRegularExpression::escape(QString(c));
        }
    }
    regex += QLatin1Char('$');
    QRegularExpression::PatternOptions options = QRegularExpression::DotMatchesEverythingOption;
    if (caseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(regex, options);
}

bool isNullish(const QJsonValue &value)
{
    return value.isNull() || value.isUndefined();
}

// SQL's three-valued logic: none is "unknown" (a comparison with NULL), which no filter keeps.
std::optional<bool> evaluate(const Condition &c, const QJsonObject &row)
{
    std::optional<bool> result;
    if (c.kind != Condition::Kind::Leaf) {
        const bool isOr = c.kind == Condition::Kind::Or;
        bool unknown = false;
        result = !isOr;
        for (const Condition &child : c.children) {
            const auto r = evaluate(child, row);
            if (!r)
                unknown = true;
            else if (*r == isOr) {
                result = isOr;
                unknown = false;
                break;
            }
        }
        if (unknown)
            result.reset();
    } else {
        const QJsonValue value = row.value(c.column);
        const QString &op = c.op;
        if (op == QLatin1String("is")) {
            const QString v = c.value.toLower();
            if (v == QLatin1String("null") || v == QLatin1String("unknown"))
                result = isNullish(value);
            else if (v == QLatin1String("not_null"))
                result = !isNullish(value);
            else if (v == QLatin1String("true") || v == QLatin1String("false"))
                result = value.isBool() && value.toBool() == (v == QLatin1String("true"));
            else
                parseFailure(QStringLiteral("\"failed to parse filter (is.%1)\" (line 1, column 4)").arg(c.value),
                             QStringLiteral("unexpected \"%1\" expecting null or trilean value (unknown, true, false)").arg(c.value.left(1)));
        } else if (op == QLatin1String("isdistinct")) {
            result = isNullish(value) || compareWithText(value, c.value) != 0;
        } else if (isNullish(value)) {
            result.reset();
        } else if (op == QLatin1String("eq")) {
            result = compareWithText(value, c.value) == 0;
        } else if (op == QLatin1String("neq")) {
            result = compareWithText(value, c.value) != 0;
        } else if (op == QLatin1String("gt")) {
            result = compareWithText(value, c.value) > 0;
        } else if (op == QLatin1String("gte")) {
            result = compareWithText(value, c.value) >= 0;
        } else if (op == QLatin1String("lt")) {
            result = compareWithText(value, c.value) < 0;
        } else if (op == QLatin1String("lte")) {
            result = compareWithText(value, c.value) <= 0;
        } else if (op == QLatin1String("like") || op == QLatin1String("ilike")) {
            result = likePattern(c.value, op == QLatin1String("ilike")).match(asText(value)).hasMatch();
        } else if (op == QLatin1String("match") || op == QLatin1String("imatch")) {
            QRegularExpression re(c.value, op == QLatin1String("imatch") ? QRegularExpression::CaseInsensitiveOption
                                                                          : QRegularExpression::NoPatternOption);
            result = re.match(asText(value)).hasMatch();
        } else if (op == QLatin1String("in")) {
            result = false;
            for (const QString &element : c.list) {
                if (compareWithText(value, element) == 0) {
                    result = true;
                    break;
                }
            }
        } else if (op == QLatin1String("cs") || op == QLatin1String("cd") || op == QLatin1String("ov")) {
            // Arrays only: "{a,b}".
            QStringList wanted;
            QString inner = c.value;
            if (inner.startsWith(QLatin1Char('{')) && inner.endsWith(QLatin1Char('}')))
                inner = inner.mid(1, inner.size() - 2);
            if (!inner.isEmpty()) {
                for (const QString &element : splitTopLevel(inner, QLatin1Char(',')))
                    wanted.append(unquoteValue(element));
            }
            QStringList have;
            for (const QJsonValue &element : value.toArray())
                have.append(asText(element));
            if (op == QLatin1String("cs"))
                result = std::all_of(wanted.begin(), wanted.end(), [&](const QString &w) { return have.contains(w); });
            else if (op == QLatin1String("cd"))
                result = std::all_of(have.begin(), have.end(), [&](const QString &h) { return wanted.contains(h); });
            else
                result = std::any_of(wanted.begin(), wanted.end(), [&](const QString &w) { return have.contains(w); });
        }
    }
    if (c.negate && result)
        result = !*result;
    return result;
}

bool passes(const QList<Condition> &conditions, const QJsonObject &row)
{
    for (const Condition &c : conditions) {
        const auto r = evaluate(c, row);
        if (!r || !*r)
            return false;
    }
    return true;
}

// ---- order ----------------------------------------------------------------------------------

struct OrderTerm {
    QString column;
    bool descending = false;
    bool nullsFirst = false;
};

QList<OrderTerm> parseOrder(const QString &text)
{
    QList<OrderTerm> terms;
    for (const QString &part : splitTopLevel(text, QLatin1Char(','))) {
        QStringList pieces = part.split(QLatin1Char('.'));
        OrderTerm term;
        term.column = unquoteIdentifier(pieces.takeFirst());
        bool nullsGiven = false;
        for (const QString &piece : pieces) {
            if (piece == QLatin1String("asc"))
                term.descending = false;
            else if (piece == QLatin1String("desc"))
                term.descending = true;
            else if (piece == QLatin1String("nullsfirst"))
                term.nullsFirst = nullsGiven = true;
            else if (piece == QLatin1String("nullslast")) {
                term.nullsFirst = false;
                nullsGiven = true;
            } else
                parseFailure(QStringLiteral("\"failed to parse order (%1)\" (line 1, column %2)").arg(text).arg(part.size()),
                             QStringLiteral("unexpected \"%1\" expecting \"asc\", \"desc\", \"nullsfirst\" or \"nullslast\"").arg(piece));
        }
        if (!nullsGiven)
            term.nullsFirst = term.descending;   // PostgreSQL's defaults
        if (term.column.isEmpty())
            parseFailure(QStringLiteral("\"failed to parse order (%1)\" (line 1, column 1)").arg(text), QStringLiteral("empty column"));
        terms.append(term);
    }
    return terms;
}

// Order key of a shaped row: `column` of the base row, or "embed(column)" of a to-one embed.
QJsonValue orderValue(const OrderTerm &term, const QJsonObject &base, const QJsonObject &shaped)
{
    const qsizetype paren = term.column.indexOf(QLatin1Char('('));
    if (paren > 0 && term.column.endsWith(QLatin1Char(')'))) {
        const QString embed = term.column.left(paren);
        const QString column = term.column.mid(paren + 1, term.column.size() - paren - 2);
        return shaped.value(embed).toObject().value(column);
    }
    return base.value(term.column);
}

// ---- per-request state ----------------------------------------------------------------------

struct EmbedOptions {
    QList<Condition> conditions;
    QList<OrderTerm> order;
    std::optional<qint64> limit;
    qint64 offset = 0;
};

struct Prefer {
    QString returnMode;   // "minimal" (default), "representation", "headers-only"
    QString count;
    QString resolution;
    QString missing;
};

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

class Query {
public:
    Query(LocalTables::Data &data, const Table &table) : m_data(data), m_table(table) {}

    QList<SelectItem> select;
    QHash<QString, EmbedOptions> options;   // "" = the top level; else the embed path by key

    void resolve(QList<SelectItem> &items, const Table &table)
    {
        for (SelectItem &item : items) {
            if (item.kind == SelectItem::Kind::Column) {
                checkColumn(table, item.name);
            } else if (item.kind == SelectItem::Kind::Embed) {
                resolveEmbed(item, table);
                const Table *target = m_data.table(embedTarget(item));
                item.countOnly = item.children.size() == 1 && item.children[0].kind == SelectItem::Kind::Column
                    && item.children[0].name == QLatin1String("count") && item.children[0].alias.isEmpty()
                    && !target->hasColumn(QStringLiteral("count"));
                if (!item.countOnly)
                    resolve(item.children, *target);
            }
        }
    }

    void checkColumn(const Table &table, const QString &column) const
    {
        if (table.strict && !table.hasColumn(column))
            fail(400, QStringLiteral("42703"), QStringLiteral("column %1.%2 does not exist").arg(table.name, column));
    }

    QString embedTarget(const SelectItem &item) const
    {
        return item.toMany ? item.fk->table : item.fk->refTable;
    }

    // Shapes one row of `table` by `items`; `path` names the embed level for its options.
    // Returns nothing when an inner embed has no match.
    std::optional<QJsonObject> shape(const Table &table, const QJsonObject &row, const QList<SelectItem> &items,
                                     const QString &path)
    {
        QJsonObject out;
        for (const SelectItem &item : items) {
            switch (item.kind) {
            case SelectItem::Kind::Star:
                for (const QString &column : table.columns)
                    out.insert(column, row.value(column).isUndefined() ? QJsonValue() : row.value(column));
                for (auto it = row.constBegin(); it != row.constEnd(); ++it)
                    out.insert(it.key(), it.value());
                break;
            case SelectItem::Kind::Column: {
                QJsonValue value = row.value(item.name);
                if (value.isUndefined())
                    value = QJsonValue();
                if (!item.cast.isEmpty() && item.cast == QLatin1String("text") && !value.isNull())
                    value = asText(value);
                out.insert(item.key(), value);
                break;
            }
            case SelectItem::Kind::Embed: {
                const QString childPath = path.isEmpty() ? item.key() : path + QLatin1Char('.') + item.key();
                const Table &target = *m_data.table(embedTarget(item));
                const EmbedOptions opts = options.value(childPath);
                const QString localColumn = item.toMany ? item.fk->refColumn : item.fk->column;
                const QString remoteColumn = item.toMany ? item.fk->column : item.fk->refColumn;
                const QJsonValue localValue = row.value(localColumn);
                QList<const QJsonObject *> matches;
                if (!isNullish(localValue)) {
                    for (int index : indexOf(target, remoteColumn).value(valueKey(localValue))) {
                        const QJsonObject &candidate = target.rows[index];
                        if (passes(opts.conditions, candidate))
                            matches.append(&candidate);
                    }
                }
                const bool toOne = !item.toMany || isOneToOne(*item.fk);
                if (item.countOnly) {
                    QJsonObject count{{QStringLiteral("count"), qint64(matches.size())}};
                    if (toOne)
                        out.insert(item.key(), count);
                    else
                        out.insert(item.key(), QJsonArray{count});
                    if (item.inner && matches.isEmpty())
                        return std::nullopt;
                    break;
                }
                QList<QPair<const QJsonObject *, QJsonObject>> shaped;
                for (const QJsonObject *match : matches) {
                    if (auto child = shape(target, *match, item.children, childPath))
                        shaped.append({match, *child});
                }
                if (item.inner && shaped.isEmpty())
                    return std::nullopt;
                if (toOne) {
                    const QJsonValue value = shaped.isEmpty() ? QJsonValue() : QJsonValue(shaped.first().second);
                    if (item.spread) {
                        const QJsonObject lifted = shaped.isEmpty() ? QJsonObject() : shaped.first().second;
                        for (auto it = lifted.constBegin(); it != lifted.constEnd(); ++it)
                            out.insert(it.key(), it.value());
                    } else {
                        out.insert(item.key(), value);
                    }
                } else {
                    sortRows(shaped, opts.order);
                    QJsonArray array;
                    qint64 skipped = 0;
                    for (const auto &entry : shaped) {
                        if (skipped++ < opts.offset)
                            continue;
                        if (opts.limit && array.size() >= *opts.limit)
                            break;
                        array.append(entry.second);
                    }
                    out.insert(item.key(), array);
                }
                break;
            }
            }
        }
        return out;
    }

    static void sortRows(QList<QPair<const QJsonObject *, QJsonObject>> &rows, const QList<OrderTerm> &order)
    {
        if (order.isEmpty())
            return;
        std::stable_sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) {
            for (const OrderTerm &term : order) {
                const QJsonValue va = orderValue(term, *a.first, a.second);
                const QJsonValue vb = orderValue(term, *b.first, b.second);
                const bool na = isNullish(va);
                const bool nb = isNullish(vb);
                if (na || nb) {
                    if (na && nb)
                        continue;
                    return na ? term.nullsFirst : !term.nullsFirst;
                }
                const int c = compareJson(va, vb);
                if (c != 0)
                    return term.descending ? c > 0 : c < 0;
            }
            return false;
        });
    }

    bool isOneToOne(const ForeignKey &fk) const
    {
        const Table *t = m_data.table(fk.table);
        if (t->primaryKey == QStringList{fk.column})
            return true;
        return t->uniques.contains(QStringList{fk.column});
    }

private:
    void resolveEmbed(SelectItem &item, const Table &table)
    {
        struct Candidate {
            const ForeignKey *fk;
            bool toMany;
        };
        QList<Candidate> candidates;
        for (const ForeignKey &fk : m_data.foreignKeys) {
            const bool hintOk = item.hint.isEmpty() || item.hint == fk.name || item.hint == fk.column;
            if (!hintOk)
                continue;
            if (fk.table == table.name && fk.refTable == item.name)
                candidates.append({&fk, false});
            if (fk.refTable == table.name && fk.table == item.name)
                candidates.append({&fk, true});
        }
        if (candidates.isEmpty()) {
            if (!m_data.table(item.name) && item.hint.isEmpty())
                fail(400, QStringLiteral("PGRST200"),
                     QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache").arg(table.name, item.name),
                     QStringLiteral("Searched for a foreign key relationship between '%1' and '%2' in the schema 'public', but no matches were found.")
                         .arg(table.name, item.name));
            fail(400, QStringLiteral("PGRST200"),
                 QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache").arg(table.name, item.name),
                 item.hint.isEmpty()
                     ? QStringLiteral("Searched for a foreign key relationship between '%1' and '%2' in the schema 'public', but no matches were found.").arg(table.name, item.name)
                     : QStringLiteral("Searched for a foreign key relationship between '%1' and '%2' using the hint '%3' in the schema 'public', but no matches were found.").arg(table.name, item.name, item.hint));
        }
        if (candidates.size() > 1) {
            QJsonArray details;
            QStringList hints;
            for (const Candidate &c : candidates) {
                details.append(QJsonObject{{QStringLiteral("cardinality"), c.toMany ? QStringLiteral("one-to-many") : QStringLiteral("many-to-one")},
                                           {QStringLiteral("embedding"), QStringLiteral("%1 with %2").arg(table.name, item.name)},
                                           {QStringLiteral("relationship"), QStringLiteral("%1 using %2(%3) and %4(%5)")
                                                                                .arg(c.fk->name, c.fk->table, c.fk->column, c.fk->refTable, c.fk->refColumn)}});
                hints.append(QStringLiteral("'%1!%2'").arg(item.name, c.fk->name));
            }
            fail(300, QStringLiteral("PGRST201"),
                 QStringLiteral("Could not embed because more than one relationship was found for '%1' and '%2'").arg(table.name, item.name),
                 details,
                 QStringLiteral("Try changing '%1' to one of the following: %2. Find the desired relationship in the 'details' key.")
                     .arg(item.name, hints.join(QStringLiteral(", "))));
        }
        item.fk = candidates.first().fk;
        item.toMany = candidates.first().toMany;
    }

    const QHash<QString, QList<int>> &indexOf(const Table &table, const QString &column)
    {
        const QString key = table.name + QLatin1Char('\x1f') + column;
        auto it = m_indexes.find(key);
        if (it == m_indexes.end()) {
            QHash<QString, QList<int>> index;
            for (int i = 0; i < table.rows.size(); ++i) {
                const QJsonValue value = table.rows[i].value(column);
                if (!isNullish(value))
                    index[valueKey(value)].append(i);
            }
            it = m_indexes.insert(key, index);
        }
        return *it;
    }

    LocalTables::Data &m_data;
    const Table &m_table;
    QHash<QString, QHash<QString, QList<int>>> m_indexes;
};

const QSet<QString> kReserved = {QStringLiteral("select"), QStringLiteral("order"), QStringLiteral("limit"),
                                 QStringLiteral("offset"), QStringLiteral("on_conflict"), QStringLiteral("columns"),
                                 QStringLiteral("apikey")};

// Reads filters, embedded options and the select list from the query string.
void readQuery(Query &query, const RecordedRequest &request, const Table &table, LocalTables::Data &data)
{
    const QString selectText = request.queryValue(QStringLiteral("select"));
    query.select = SelectParser(stripWhitespace(selectText.isNull() ? QStringLiteral("*") : selectText)).parse();
    query.resolve(query.select, table);

    // Which table each embed path points at, to check filter columns.
    QHash<QString, const Table *> paths;
    paths.insert(QString(), &table);
    std::function<void(const QList<SelectItem> &, const QString &)> collect = [&](const QList<SelectItem> &items, const QString &prefix) {
        for (const SelectItem &item : items) {
            if (item.kind != SelectItem::Kind::Embed)
                continue;
            const QString path = prefix.isEmpty() ? item.key() : prefix + QLatin1Char('.') + item.key();
            paths.insert(path, data.table(query.embedTarget(item)));
            // The table name still addresses an aliased embed (deprecated, but accepted).
            if (!item.alias.isEmpty() && !paths.contains(prefix.isEmpty() ? item.name : prefix + QLatin1Char('.') + item.name))
                paths.insert(prefix.isEmpty() ? item.name : prefix + QLatin1Char('.') + item.name, data.table(query.embedTarget(item)));
            if (!item.countOnly)
                collect(item.children, path);
        }
    };
    collect(query.select, QString());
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
                    const QString next = prefix.isEmpty() ? item.key() : prefix + QLatin1Char('.') + item.key();
                    return find(item.children, segments.mid(1), next);
                }
            }
            return path;
        };
        return find(query.select, path.split(QLatin1Char('.')), QString());
    };

    for (const auto &[name, value] : request.query) {
        const bool modifier = name == QLatin1String("order") || name == QLatin1String("limit") || name == QLatin1String("offset");
        if (kReserved.contains(name) && !modifier)
            continue;
        QStringList segments = name.split(QLatin1Char('.'));
        const QString last = segments.last();
        if (modifier || (segments.size() > 1 && (last == QLatin1String("order") || last == QLatin1String("limit") || last == QLatin1String("offset")))) {
            segments.removeLast();
            const QString path = segments.join(QLatin1Char('.'));
            const Table *t = pathTable(path);
            EmbedOptions &opts = query.options[canonical(path)];
            if (last == QLatin1String("order")) {
                opts.order = parseOrder(value);
                for (const OrderTerm &term : opts.order) {
                    if (!term.column.contains(QLatin1Char('(')))
                        query.checkColumn(*t, term.column);
                }
            } else {
                bool ok = false;
                const qint64 number = value.toLongLong(&ok);
                if (!ok)
                    parseFailure(QStringLiteral("\"failed to parse %1\"").arg(name), value);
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
            Condition logic = parseLogic(last, negate, value, value);
            std::function<void(const Condition &)> check = [&](const Condition &c) {
                if (c.kind == Condition::Kind::Leaf)
                    query.checkColumn(*t, c.column);
                for (const Condition &child : c.children)
                    check(child);
            };
            check(logic);
            query.options[canonical(path)].conditions.append(logic);
            continue;
        }
        const QString column = unquoteIdentifier(segments.takeLast());
        const QString path = segments.join(QLatin1Char('.'));
        const Table *t = pathTable(path);
        query.checkColumn(*t, column);
        query.options[canonical(path)].conditions.append(parseOperation(column, value, false));
    }
}

QByteArray toJsonBytes(const QJsonValue &value)
{
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    // Scalars: wrap and unwrap.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

void stripNulls(QJsonObject &object)
{
    for (auto it = object.begin(); it != object.end();) {
        if (it->isNull())
            it = object.erase(it);
        else
            ++it;
    }
}

} // namespace

QString valueKey(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (d == double(qint64(d)) && qAbs(d) < 9e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default: return QStringLiteral("\x1fnull");
    }
}

Reply RestEngine::error(int status, const QString &code, const QString &message, const QJsonValue &details, const QJsonValue &hint)
{
    Reply reply = Reply::json(QJsonObject{{QStringLiteral("code"), code},
                                          {QStringLiteral("message"), message},
                                          {QStringLiteral("details"), details},
                                          {QStringLiteral("hint"), hint}},
                              status);
    return reply;
}

Reply RestEngine::handle(const RecordedRequest &request, const QString &path)
{
    try {
        const QByteArray profile = request.method == QLatin1String("GET") || request.method == QLatin1String("HEAD")
            ? request.header("accept-profile")
            : request.header("content-profile");
        if (!profile.isEmpty() && profile != "public")
            fail(406, QStringLiteral("PGRST106"), QStringLiteral("Invalid schema: %1").arg(QString::fromUtf8(profile)),
                 QJsonValue::Null, QStringLiteral("Only the following schemas are exposed: public"));
        if (path.startsWith(QLatin1String("rpc/")))
            return handleRpc(request, path.mid(4));
        if (path.isEmpty() || path.contains(QLatin1Char('/')))
            fail(404, QStringLiteral("PGRST125"), QStringLiteral("Invalid path specified in request URL"));
        return handleTable(request, path);
    } catch (const RestError &e) {
        return error(e.status, e.code, e.message, e.details, e.hint);
    }
}

Reply RestEngine::handleRpc(const RecordedRequest &request, const QString &name)
{
    QJsonObject args;
    if (request.method == QLatin1String("GET") || request.method == QLatin1String("HEAD")) {
        for (const auto &[key, value] : request.query) {
            if (!kReserved.contains(key))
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
    if (it == m_procedures.constEnd()) {
        const QStringList keys = args.keys();
        fail(404, QStringLiteral("PGRST202"),
             QStringLiteral("Could not find the function public.%1(%2) in the schema cache").arg(name, keys.join(QStringLiteral(", "))),
             QStringLiteral("Searched for the function public.%1 with parameters %2 or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache.")
                 .arg(name, keys.join(QStringLiteral(", "))));
    }
    return (*it)(args, request);
}

Reply RestEngine::handleTable(const RecordedRequest &request, const QString &tableName)
{
    LocalTables::Data &data = m_tables.data();
    Table *table = data.table(tableName);
    if (!table)
        fail(404, QStringLiteral("PGRST205"),
             QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(tableName));

    const Prefer prefer = parsePrefer(request.header("prefer"));
    const QByteArray accept = request.header("accept");
    const bool single = accept.contains("application/vnd.pgrst.object");
    const bool nullsStripped = accept.contains("nulls=stripped");
    if (!accept.isEmpty() && !single && !accept.contains("application/json") && !accept.contains("*/*")
        && !accept.contains("application/vnd.pgrst.array"))
        fail(406, QStringLiteral("PGRST107"), QStringLiteral("None of these media types are available: %1").arg(QString::fromUtf8(accept)));

    Query query(data, *table);
    readQuery(query, request, *table, data);
    const EmbedOptions top = query.options.value(QString());
    const QString &method = request.method;
    const bool counting = prefer.count == QLatin1String("exact") || prefer.count == QLatin1String("planned")
        || prefer.count == QLatin1String("estimated");

    auto finish = [&](QJsonArray rows, int status, QByteArray contentRange) -> Reply {
        if (nullsStripped) {
            for (qsizetype i = 0; i < rows.size(); ++i) {
                QJsonObject row = rows[i].toObject();
                stripNulls(row);
                rows[i] = row;
            }
        }
        Reply reply;
        reply.status = status;
        if (single) {
            if (rows.size() != 1)
                fail(406, QStringLiteral("PGRST116"), QStringLiteral("Cannot coerce the result to a single JSON object"),
                     QStringLiteral("The result contains %1 rows").arg(rows.size()));
            reply.body = toJsonBytes(rows.first());
            reply.headers.emplaceBack("Content-Type", "application/vnd.pgrst.object+json; charset=utf-8");
        } else {
            reply.body = toJsonBytes(rows);
            reply.headers.emplaceBack("Content-Type", "application/json; charset=utf-8");
        }
        if (!contentRange.isEmpty())
            reply.headers.emplaceBack("Content-Range", contentRange);
        return reply;
    };

    auto representation = [&](const QList<QJsonObject> &rows) {
        QJsonArray out;
        Query shaper(data, *table);
        shaper.select = query.select;
        shaper.options = query.options;
        shaper.options.remove(QString());
        for (const QJsonObject &row : rows) {
            if (auto shaped = shaper.shape(*table, row, shaper.select, QString()))
                out.append(*shaped);
        }
        return out;
    };

    auto parseBody = [&]() -> QList<QJsonObject> {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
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
    };

    auto checkWriteColumns = [&](const QStringList &columns) {
        for (const QString &column : columns) {
            if (table->strict && !table->hasColumn(column))
                fail(400, QStringLiteral("PGRST204"),
                     QStringLiteral("Could not find the '%1' column of '%2' in the schema cache").arg(column, table->name));
        }
    };

    auto duplicate = [&](const QPair<QString, QStringList> &constraint, const QJsonObject &row) {
        QStringList values;
        for (const QString &column : constraint.second)
            values.append(asText(row.value(column)));
        fail(409, QStringLiteral("23505"),
             QStringLiteral("duplicate key value violates unique constraint \"%1\"").arg(constraint.first),
             QStringLiteral("Key (%1)=(%2) already exists.").arg(constraint.second.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))));
    };

    auto writeReply = [&](const QList<QJsonObject> &affected, int status, const QByteArray &contentRange) -> Reply {
        if (prefer.returnMode == QLatin1String("representation"))
            return finish(representation(affected), status == 204 ? 200 : status, counting ? contentRange : QByteArray());
        Reply reply;
        reply.status = status;
        if (counting)
            reply.headers.emplaceBack("Content-Range", contentRange);
        return reply;
    };

    if (method == QLatin1String("GET") || method == QLatin1String("HEAD")) {
        QList<QPair<const QJsonObject *, QJsonObject>> rows;
        for (const QJsonObject &row : table->rows) {
            if (!passes(top.conditions, row))
                continue;
            if (auto shaped = query.shape(*table, row, query.select, QString()))
                rows.append({&row, *shaped});
        }
        Query::sortRows(rows, top.order);
        const qint64 total = rows.size();
        qint64 offset = top.offset;
        std::optional<qint64> limit = top.limit;
        const QByteArray range = request.header("range");
        if (!range.isEmpty()) {
            const qsizetype dash = range.indexOf('-');
            bool okFrom = false;
            const qint64 from = range.left(dash).trimmed().toLongLong(&okFrom);
            const QByteArray toText = range.mid(dash + 1).trimmed();
            if (okFrom && dash > 0) {
                offset = from;
                bool okTo = false;
                const qint64 to = toText.toLongLong(&okTo);
                if (okTo)
                    limit = limit ? qMin(*limit, to - from + 1) : to - from + 1;
            }
        }
        if (counting && offset > 0 && offset >= total)
            fail(416, QStringLiteral("PGRST103"), QStringLiteral("Requested range not satisfiable"),
                 QStringLiteral("An offset of %1 was requested, but there are only %2 rows.").arg(offset).arg(total));
        QJsonArray page;
        for (qint64 i = offset; i < total && (!limit || page.size() < *limit); ++i)
            page.append(rows[i].second);
        const QByteArray totalText = counting ? QByteArray::number(total) : QByteArray("*");
        const QByteArray contentRange = page.isEmpty()
            ? "*/" + totalText
            : QByteArray::number(offset) + '-' + QByteArray::number(offset + page.size() - 1) + '/' + totalText;
        const int status = counting && page.size() < total ? 206 : 200;
        Reply reply = finish(page, status, contentRange);
        if (method == QLatin1String("HEAD"))
            reply.body.clear();
        return reply;
    }

    if (method == QLatin1String("POST")) {
        QList<QJsonObject> objects = parseBody();
        QStringList payloadColumns;
        const QString columnsParam = request.queryValue(QStringLiteral("columns"));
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
        checkWriteColumns(payloadColumns);
        const QSet<QString> given(payloadColumns.begin(), payloadColumns.end());
        const bool upsert = prefer.resolution == QLatin1String("merge-duplicates") || prefer.resolution == QLatin1String("ignore-duplicates");
        QStringList conflict = table->primaryKey;
        const QString onConflict = request.queryValue(QStringLiteral("on_conflict"));
        if (!onConflict.isNull()) {
            conflict.clear();
            for (const QString &column : splitTopLevel(onConflict, QLatin1Char(',')))
                conflict.append(unquoteIdentifier(column));
        }
        if (upsert) {
            const QSet<QString> wanted(conflict.begin(), conflict.end());
            bool matches = false;
            for (const auto &constraint : table->constraints())
                matches = matches || QSet<QString>(constraint.second.begin(), constraint.second.end()) == wanted;
            if (!matches)
                fail(400, QStringLiteral("42P10"), QStringLiteral("there is no unique or exclusion constraint matching the ON CONFLICT specification"));
        }

        QList<QJsonObject> working = table->rows;
        const qint64 sequenceBefore = table->sequence;
        QList<QJsonObject> affected;
        struct Change { QString type; QJsonObject record, old; };
        QList<Change> changes;
        QSet<qsizetype> touched;
        bool inserted = false;
        try {
            for (const QJsonObject &object : objects) {
                QJsonObject row;
                for (const QString &column : payloadColumns) {
                    if (object.contains(column))
                        row.insert(column, object.value(column));
                    else if (prefer.missing == QLatin1String("default") && table->defaults.contains(column))
                        row.insert(column, table->defaults.value(column)());
                    else if (prefer.missing != QLatin1String("default"))
                        row.insert(column, QJsonValue());
                }
                QSet<QString> present = given;
                if (prefer.missing == QLatin1String("default")) {
                    for (const QString &column : payloadColumns) {
                        if (!row.contains(column))
                            present.remove(column);
                    }
                }
                if (upsert) {
                    qsizetype existing = -1;
                    for (qsizetype i = 0; i < working.size() && existing < 0; ++i) {
                        bool same = true;
                        for (const QString &column : conflict) {
                            const QJsonValue a = working[i].value(column);
                            same = same && !isNullish(a) && valueKey(a) == valueKey(row.value(column));
                        }
                        if (same)
                            existing = i;
                    }
                    if (existing >= 0) {
                        if (touched.contains(existing))
                            fail(500, QStringLiteral("21000"), QStringLiteral("ON CONFLICT DO UPDATE command cannot affect row a second time"),
                                 QJsonValue::Null, QStringLiteral("Ensure that no rows proposed for insertion within the same command have duplicate constrained values."));
                        touched.insert(existing);
                        if (prefer.resolution == QLatin1String("ignore-duplicates"))
                            continue;
                        QJsonObject merged = working[existing];
                        const QJsonObject old = merged;
                        for (auto it = row.constBegin(); it != row.constEnd(); ++it)
                            merged.insert(it.key(), it.value());
                        if (const auto broken = data.violation(*table, working, merged, existing))
                            duplicate(*broken, merged);
                        working[existing] = merged;
                        affected.append(merged);
                        changes.append({QStringLiteral("UPDATE"), merged, old});
                        continue;
                    }
                }
                const QJsonObject full = data.withDefaults(*table, row, present);
                if (const auto broken = data.violation(*table, working, full, -1))
                    duplicate(*broken, full);
                working.append(full);
                touched.insert(working.size() - 1);
                affected.append(full);
                changes.append({QStringLiteral("INSERT"), full, {}});
                inserted = true;
            }
        } catch (const RestError &) {
            table->sequence = qMax(table->sequence, sequenceBefore);
            throw;
        }
        table->rows = working;
        for (const QJsonObject &row : affected)
            table->noteColumns(row);
        for (const Change &change : changes)
            data.emitChange(table->name, change.type, change.record, change.old);
        const int status = upsert && !inserted ? 200 : 201;
        return writeReply(affected, status, "*/" + QByteArray::number(affected.size()));
    }

    if (method == QLatin1String("PATCH")) {
        const QList<QJsonObject> objects = parseBody();
        if (objects.size() != 1)
            fail(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
        const QJsonObject patch = objects.first();
        checkWriteColumns(patch.keys());
        QList<QJsonObject> working = table->rows;
        QList<QJsonObject> affected;
        QList<QPair<QJsonObject, QJsonObject>> changes;
        for (qsizetype i = 0; i < working.size(); ++i) {
            if (!passes(top.conditions, working[i]))
                continue;
            const QJsonObject old = working[i];
            QJsonObject updated = old;
            for (auto it = patch.constBegin(); it != patch.constEnd(); ++it)
                updated.insert(it.key(), it.value());
            working[i] = updated;
            affected.append(updated);
            changes.append({updated, old});
        }
        for (qsizetype i = 0; i < working.size(); ++i) {
            if (working[i] == table->rows[i])
                continue;   // only changed rows can newly collide
            if (const auto broken = data.violation(*table, working, working[i], i))
                duplicate(*broken, working[i]);
        }
        table->rows = working;
        for (const QJsonObject &row : affected)
            table->noteColumns(row);
        for (const auto &change : changes)
            data.emitChange(table->name, QStringLiteral("UPDATE"), change.first, change.second);
        const QByteArray range = affected.isEmpty() ? QByteArray("*/0")
                                                    : "0-" + QByteArray::number(affected.size() - 1) + '/' + QByteArray::number(affected.size());
        return writeReply(affected, 204, range);
    }

    if (method == QLatin1String("DELETE")) {
        QList<QJsonObject> removed;
        const QJsonArray shaped = [&] {
            QList<QJsonObject> matching;
            for (const QJsonObject &row : table->rows) {
                if (passes(top.conditions, row))
                    matching.append(row);
            }
            removed = matching;
            return prefer.returnMode == QLatin1String("representation") ? representation(matching) : QJsonArray();
        }();
        QList<QJsonObject> kept;
        for (const QJsonObject &row : table->rows) {
            if (!passes(top.conditions, row))
                kept.append(row);
        }
        table->rows = kept;
        for (const QJsonObject &row : removed)
            data.emitChange(table->name, QStringLiteral("DELETE"), {}, row);
        const QByteArray range = "*/" + QByteArray::number(removed.size());
        if (prefer.returnMode == QLatin1String("representation"))
            return finish(shaped, 200, counting ? range : QByteArray());
        Reply reply;
        reply.status = 204;
        if (counting)
            reply.headers.emplaceBack("Content-Range", range);
        return reply;
    }

    fail(405, QStringLiteral("PGRST117"), QStringLiteral("Unsupported HTTP method: %1").arg(method));
}

} // namespace kestro::localbackend::detail
