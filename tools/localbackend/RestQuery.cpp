#include "localbackend/RestQuery.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kestro::localbackend::detail {

void fail(int status, const QString &code, const QString &message, const QJsonValue &details, const QJsonValue &hint)
{
    throw RestError{status, code, message, details, hint};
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


namespace {

[[noreturn]] void parseFailure(const QString &message, const QString &details)
{
    fail(400, QStringLiteral("PGRST100"), message, details);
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
        parseFailure(QStringLiteral("\"failed to parse select parameter (%1)\" (line 1, column %2)").arg(m_text.left(200)).arg(m_pos + 1),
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
            if (++m_depth > kMaxEmbedDepth)
                parseFailure(QStringLiteral("\"failed to parse select parameter (%1)\" (line 1, column %2)").arg(m_text.left(200)).arg(m_pos + 1),
                             QStringLiteral("embeds may nest at most %1 deep").arg(kMaxEmbedDepth));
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
            --m_depth;
        } else if (item.name == QLatin1String("*")) {
            item.kind = SelectItem::Kind::Star;
        }
        return item;
    }

    QString m_text;
    qsizetype m_pos = 0;
    int m_depth = 0;
};

// ---- filters --------------------------------------------------------------------------------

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

void prepareMatcher(Condition &c);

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
    prepareMatcher(c);
    return c;
}

Condition parseLogic(const QString &kind, bool negate, const QString &body, const QString &whole, int depth);

Condition parseTerm(const QString &term, const QString &whole, int depth)
{
    QString rest = term;
    bool negate = false;
    if (rest.startsWith(QLatin1String("not."))) {
        negate = true;
        rest = rest.mid(4);
    }
    for (const QString &kind : {QStringLiteral("or"), QStringLiteral("and")}) {
        if (rest.startsWith(kind + QLatin1Char('(')))
            return parseLogic(kind, negate, rest.mid(kind.size()), whole, depth + 1);
    }
    const qsizetype dot = term.indexOf(QLatin1Char('.'));
    if (dot <= 0)
        parseFailure(QStringLiteral("\"failed to parse logic tree (%1)\" (line 1, column 1)").arg(whole),
                     QStringLiteral("unexpected \"%1\" expecting field name").arg(term.left(1)));
    return parseOperation(unquoteIdentifier(term.left(dot)), term.mid(dot + 1), true);
}

Condition parseLogic(const QString &kind, bool negate, const QString &body, const QString &whole, int depth)
{
    if (depth > kMaxLogicDepth)
        parseFailure(QStringLiteral("\"failed to parse logic tree (%1)\"").arg(whole.left(200)),
                     QStringLiteral("logic trees may nest at most %1 deep").arg(kMaxLogicDepth));
    if (!body.startsWith(QLatin1Char('(')) || !body.endsWith(QLatin1Char(')')))
        parseFailure(QStringLiteral("\"failed to parse logic tree (%1)\" (line 1, column 4)").arg(whole),
                     QStringLiteral("unexpected \"%1\" expecting \"(\"").arg(body.left(1)));
    Condition c;
    c.kind = kind == QLatin1String("or") ? Condition::Kind::Or : Condition::Kind::And;
    c.negate = negate;
    for (const QString &term : splitTopLevel(body.mid(1, body.size() - 2), QLatin1Char(',')))
        c.children.append(parseTerm(term, whole, depth));
    return c;
}


} // namespace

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

namespace {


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
        if (value.toString() == text || (isUuidText(text) && isUuidText(value.toString())
                                         && value.toString().compare(text, Qt::CaseInsensitive) == 0))
            return 0;
        const auto stored = timestampMs(value.toString());
        const auto given = stored ? timestampMs(text) : std::nullopt;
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

void prepareMatcher(Condition &c)
{
    if (c.op == QLatin1String("like") || c.op == QLatin1String("ilike")) {
        static const QRegularExpression plain(QStringLiteral("^[*%]([^*%_\\\\]*)[*%]$"));
        const auto m = plain.match(c.value);
        if (m.hasMatch()) {
            c.substring = m.captured(1);
            if (c.op == QLatin1String("ilike"))
                c.foldedSubstring = caseFolded(*c.substring);
        }
        else
            c.regex = std::make_shared<const QRegularExpression>(likePattern(c.value, c.op == QLatin1String("ilike")));
    } else if (c.op == QLatin1String("match") || c.op == QLatin1String("imatch")) {
        c.regex = std::make_shared<const QRegularExpression>(
            c.value, c.op == QLatin1String("imatch") ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption);
    }
}

bool isNullish(const QJsonValue &value)
{
    return value.isNull() || value.isUndefined();
}


} // namespace

// SQL's three-valued logic: none is "unknown" (a comparison with NULL), which no filter keeps.
std::optional<bool> evaluate(const Condition &c, const QJsonObject &row, const RowAt &at)
{
    std::optional<bool> result;
    const QString *folded = at.table && c.substring && c.op == QLatin1String("ilike") ? at.table->foldedText(c.column, at.rid) : nullptr;
    if (folded) {
        result = folded->contains(c.foldedSubstring);
    } else if (c.kind != Condition::Kind::Leaf) {
        const bool isOr = c.kind == Condition::Kind::Or;
        bool unknown = false;
        result = !isOr;
        for (const Condition &child : c.children) {
            const auto r = evaluate(child, row, at);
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
        } else if (c.substring) {
            result = (value.isString() ? value.toString() : asText(value))
                         .contains(*c.substring, op == QLatin1String("ilike") ? Qt::CaseInsensitive : Qt::CaseSensitive);
        } else if (c.regex) {
            result = c.regex->match(value.isString() ? value.toString() : asText(value)).hasMatch();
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

bool passes(const QList<Condition> &conditions, const QJsonObject &row, const RowAt &at)
{
    for (const Condition &c : conditions) {
        const auto r = evaluate(c, row, at);
        if (!r || !*r)
            return false;
    }
    return true;
}

namespace {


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


} // namespace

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

// ---- the evaluator --------------------------------------------------------------------------

namespace {

const QSet<QString> kReserved = {QStringLiteral("select"), QStringLiteral("order"), QStringLiteral("limit"),
                                 QStringLiteral("offset"), QStringLiteral("on_conflict"), QStringLiteral("columns"),
                                 QStringLiteral("apikey")};

// The order key of `column` ("col", or "embed(col)" of a to-one embed) of a row and its shape.
SortKey orderKey(const OrderTerm &term, const QJsonObject &base, const std::optional<QJsonObject> &shaped)
{
    const qsizetype paren = term.column.indexOf(QLatin1Char('('));
    if (paren > 0 && term.column.endsWith(QLatin1Char(')'))) {
        const QString embed = term.column.left(paren);
        const QString column = term.column.mid(paren + 1, term.column.size() - paren - 2);
        return SortKey::of(shaped ? shaped->value(embed).toObject().value(column) : QJsonValue());
    }
    return SortKey::of(base.value(term.column));
}

// True when a sorts before b by the terms (keys in term order).
bool before(const QList<SortKey> &a, const QList<SortKey> &b, const QList<OrderTerm> &order)
{
    for (qsizetype i = 0; i < order.size(); ++i) {
        const OrderTerm &term = order[i];
        const bool na = a[i].isNull();
        const bool nb = b[i].isNull();
        if (na || nb) {
            if (na && nb)
                continue;
            return na ? term.nullsFirst : !term.nullsFirst;
        }
        const int c = a[i].compare(b[i]);
        if (c != 0)
            return term.descending ? c > 0 : c < 0;
    }
    return false;
}

// Stable sort of `items` by keys that `keysOf` computes once per item.
template <typename T, typename KeysOf>
void sortByTerms(QList<T> &items, const QList<OrderTerm> &order, KeysOf keysOf)
{
    if (order.isEmpty() || items.size() < 2)
        return;
    QList<QPair<QList<SortKey>, qsizetype>> keyed;
    keyed.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        keyed.append({keysOf(items[i]), i});
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto &a, const auto &b) { return before(a.first, b.first, order); });
    QList<T> sorted;
    sorted.reserve(items.size());
    for (const auto &entry : keyed)
        sorted.append(std::move(items[entry.second]));
    items = std::move(sorted);
}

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

void Query::resolve(QList<SelectItem> &items, const Table &table)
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

void Query::checkColumn(const Table &table, const QString &column) const
{
    if (table.strict && !table.hasColumn(column))
        fail(400, QStringLiteral("42703"), QStringLiteral("column %1.%2 does not exist").arg(table.name, column));
}

QString Query::embedTarget(const SelectItem &item) const
{
    return item.toMany ? item.fk->table : item.fk->refTable;
}

bool Query::isOneToOne(const ForeignKey &fk) const
{
    const Table *t = m_data.table(fk.table);
    if (t->primaryKey == QStringList{fk.column})
        return true;
    return t->uniques.contains(QStringList{fk.column});
}

void Query::resolveEmbed(SelectItem &item, const Table &table)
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


void Query::read(const RecordedRequest &request)
{
    const Table &table = m_table;
    LocalTables::Data &data = m_data;
    const QString selectText = request.queryValue(QStringLiteral("select"));
    m_select = SelectParser(stripWhitespace(selectText.isNull() ? QStringLiteral("*") : selectText)).parse();
    resolve(m_select, table);

    // Which table each embed path points at, to check filter columns.
    QHash<QString, const Table *> paths;
    paths.insert(QString(), &table);
    std::function<void(const QList<SelectItem> &, const QString &)> collect = [&](const QList<SelectItem> &items, const QString &prefix) {
        for (const SelectItem &item : items) {
            if (item.kind != SelectItem::Kind::Embed)
                continue;
            const QString path = prefix.isEmpty() ? item.key() : prefix + QLatin1Char('.') + item.key();
            paths.insert(path, data.table(embedTarget(item)));
            // The table name still addresses an aliased embed (deprecated, but accepted).
            if (!item.alias.isEmpty() && !paths.contains(prefix.isEmpty() ? item.name : prefix + QLatin1Char('.') + item.name))
                paths.insert(prefix.isEmpty() ? item.name : prefix + QLatin1Char('.') + item.name, data.table(embedTarget(item)));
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
                    const QString next = prefix.isEmpty() ? item.key() : prefix + QLatin1Char('.') + item.key();
                    return find(item.children, segments.mid(1), next);
                }
            }
            return path;
        };
        return find(m_select, path.split(QLatin1Char('.')), QString());
    };

    for (const auto &[name, value] : request.query) {
        const bool modifier = name == QLatin1String("order") || name == QLatin1String("limit") || name == QLatin1String("offset");
        if (isReservedParameter(name) && !modifier)
            continue;
        QStringList segments = name.split(QLatin1Char('.'));
        const QString last = segments.last();
        if (modifier || (segments.size() > 1 && (last == QLatin1String("order") || last == QLatin1String("limit") || last == QLatin1String("offset")))) {
            segments.removeLast();
            const QString path = segments.join(QLatin1Char('.'));
            const Table *t = pathTable(path);
            EmbedOptions &opts = m_options[canonical(path)];
            if (last == QLatin1String("order")) {
                opts.order = parseOrder(value);
                for (const OrderTerm &term : opts.order) {
                    if (!term.column.contains(QLatin1Char('(')))
                        checkColumn(*t, term.column);
                }
            } else {
                bool ok = false;
                const qint64 number = value.toLongLong(&ok);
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
            std::function<void(const Condition &)> check = [&](const Condition &c) {
                if (c.kind == Condition::Kind::Leaf)
                    checkColumn(*t, c.column);
                for (const Condition &child : c.children)
                    check(child);
            };
            check(logic);
            m_options[canonical(path)].conditions.append(logic);
            continue;
        }
        const QString column = unquoteIdentifier(segments.takeLast());
        const QString path = segments.join(QLatin1Char('.'));
        const Table *t = pathTable(path);
        checkColumn(*t, column);
        m_options[canonical(path)].conditions.append(parseOperation(column, value, false));
    }
    m_top = m_options.value(QString());
    m_filtersByShape = shapingFilters(m_select);
}

bool Query::shapingFilters(const QList<SelectItem> &items) const
{
    return std::any_of(items.begin(), items.end(),
                       [](const SelectItem &item) { return item.kind == SelectItem::Kind::Embed && item.inner; });
}

namespace {

void appendJsonString(QByteArray &out, const QString &text)
{
    // Most texts (every key, most values) are plain ASCII: copy them without converting.
    const bool plainAscii = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x80 && c != QLatin1Char('"') && c != QLatin1Char('\\');
    });
    if (plainAscii) {
        const qsizetype at = out.size();
        out.resize(at + text.size() + 2);
        char *to = out.data() + at;
        *to++ = '"';
        for (QChar c : text)
            *to++ = char(c.unicode());
        *to = '"';
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    out.reserve(out.size() + utf8.size() + 2);
    out += '"';
    qsizetype plain = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const uchar c = uchar(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(utf8.constData() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
        }
    }
    out.append(utf8.constData() + plain, utf8.size() - plain);
    out += '"';
}

void appendJsonValue(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool: out += value.toBool() ? "true" : "false"; break;
    case QJsonValue::Double: {
        // Whole numbers as integers, as the values were read; others in their shortest form.
        const qint64 whole = value.toInteger(0);
        const double number = value.toDouble();
        if (whole == value.toInteger(1))
            out += QByteArray::number(whole);
        else if (std::isfinite(number))
            out += QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
        else
            out += "null";
        break;
    }
    case QJsonValue::String: appendJsonString(out, value.toString()); break;
    case QJsonValue::Array: out += QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact); break;
    case QJsonValue::Object: out += QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact); break;
    default: out += "null"; break;
    }
}

} // namespace

// One JSON object written straight into a buffer, member by member. A key given again replaces
// the earlier member, as QJsonObject::insert would.
class Query::ObjectWriter {
public:
    explicit ObjectWriter(QByteArray &out)
        : m_out(out)
        , m_start(out.size())
    {
        m_out += '{';
    }

    // Starts a member; its value is appended next. `key` must outlive the writer.
    void member(const QString &key)
    {
        drop(key);
        m_members.append({&key, m_out.size()});
        if (m_members.size() > 1)
            m_out += ',';
        appendJsonString(m_out, key);
        m_out += ':';
    }

    // Removes the member named `key`, if there is one.
    void drop(const QString &key)
    {
        for (qsizetype i = 0; i < m_members.size(); ++i) {
            if (m_members[i].key != &key && *m_members[i].key != key)
                continue;
            const qsizetype begin = m_members[i].begin;
            const qsizetype end = i + 1 < m_members.size() ? m_members[i + 1].begin : m_out.size();
            // A first member has no comma before it: the member after it gives up its own.
            const bool firstOfMore = i == 0 && m_members.size() > 1;
            const qsizetype cut = end - begin + (firstOfMore ? 1 : 0);
            m_out.remove(begin, cut);
            for (qsizetype j = i + 1; j < m_members.size(); ++j)
                m_members[j].begin -= cut;
            if (firstOfMore)
                m_members[1].begin = begin;
            m_members.remove(i);
            return;
        }
    }

    struct Mark {
        qsizetype size, members;
    };
    Mark mark() const { return {m_out.size(), m_members.size()}; }
    void rollback(const Mark &mark)
    {
        m_out.truncate(mark.size);
        m_members.resize(mark.members);
    }
    void dropLast() { rollback({m_members.last().begin, m_members.size() - 1}); }
    void close() { m_out += '}'; }
    void abandon() { m_out.truncate(m_start); }

private:
    struct Member {
        const QString *key;
        qsizetype begin;
    };
    QByteArray &m_out;
    qsizetype m_start;
    QVarLengthArray<Member, 16> m_members;
};

void Query::spend(qint64 units, const QByteArray &out)
{
    m_work += units;
    if (m_work > kMaxWorkUnits || out.size() > kMaxResultBytes)
        fail(400, QStringLiteral("54000"),
             QStringLiteral("the request asks for more than one request may read (%1 rows or %2 MB)")
                 .arg(kMaxWorkUnits)
                 .arg(kMaxResultBytes / (1024 * 1024)),
             QJsonValue::Null, QStringLiteral("Narrow it with filters, a limit or fewer embeds."));
}

bool Query::write(QByteArray &out, Table &table, const QJsonObject &row, const QList<SelectItem> &items, const QString &path,
                  bool stripNulls)
{
    spend(1, out);
    ObjectWriter object(out);
    if (!writeMembers(object, out, table, row, items, path, stripNulls)) {
        object.abandon();
        return false;
    }
    object.close();
    return true;
}

bool Query::writeMembers(ObjectWriter &object, QByteArray &out, Table &table, const QJsonObject &row,
                         const QList<SelectItem> &items, const QString &path, bool stripNulls)
{
    auto column = [&](const QString &key, const QJsonValue &value) {
        if (stripNulls && (value.isNull() || value.isUndefined())) {
            object.drop(key);
            return;
        }
        object.member(key);
        appendJsonValue(out, value);
    };
    for (const SelectItem &item : items) {
        switch (item.kind) {
        case SelectItem::Kind::Star:
            // Every key a row holds is one of the table's columns.
            for (const QString &name : table.columns)
                column(name, row.value(name));
            break;
        case SelectItem::Kind::Column: {
            QJsonValue value = row.value(item.name);
            if (!item.cast.isEmpty() && item.cast == QLatin1String("text") && !value.isNull() && !value.isUndefined())
                value = asText(value);
            column(item.key(), value);
            break;
        }
        case SelectItem::Kind::Embed: {
            const QString childPath = path.isEmpty() ? item.key() : path + QLatin1Char('.') + item.key();
            Table &target = *m_data.table(embedTarget(item));
            static const EmbedOptions none;
            const auto found = m_options.constFind(childPath);
            const EmbedOptions &opts = found == m_options.constEnd() ? none : *found;
            const QString &localColumn = item.toMany ? item.fk->refColumn : item.fk->column;
            const QString &remoteColumn = item.toMany ? item.fk->column : item.fk->refColumn;
            const QJsonValue localValue = row.value(localColumn);
            QVarLengthArray<const QJsonObject *, 4> matches;
            if (!localValue.isNull() && !localValue.isUndefined()) {
                const auto &index = target.hashIndex(remoteColumn);
                const auto bucket = index.constFind(valueKey(localValue));
                if (bucket != index.constEnd()) {
                    spend(bucket->size(), out);
                    QVarLengthArray<qint64, 4> rids(bucket->cbegin(), bucket->cend());
                    std::sort(rids.begin(), rids.end());
                    for (qint64 rid : rids) {
                        const QJsonObject &candidate = target.rows.at(rid);
                        if (passes(opts.conditions, candidate, {&target, rid}) && m_data.canRead(target, candidate, m_caller))
                            matches.append(&candidate);
                    }
                }
            }
            const bool toOne = !item.toMany || isOneToOne(*item.fk);
            if (item.countOnly) {
                if (item.inner && matches.isEmpty())
                    return false;
                object.member(item.key());
                const QByteArray count = "{\"count\":" + QByteArray::number(matches.size()) + '}';
                out += toOne ? count : '[' + count + ']';
                break;
            }
            if (toOne) {
                // The first match that shapes (an inner embed of its own may refuse one).
                bool shaped = false;
                for (const QJsonObject *match : matches) {
                    if (item.spread) {
                        const ObjectWriter::Mark before = object.mark();
                        if ((shaped = writeMembers(object, out, target, *match, item.children, childPath, stripNulls)))
                            break;
                        object.rollback(before);
                    } else {
                        object.member(item.key());
                        if ((shaped = write(out, target, *match, item.children, childPath, false)))
                            break;
                        object.dropLast();
                    }
                }
                if (!shaped) {
                    if (item.inner)
                        return false;
                    if (!item.spread)
                        column(item.key(), QJsonValue());
                }
                break;
            }
            // To-many: the matches that shape, ordered and paged.
            struct Child {
                const QJsonObject *row;
                std::optional<QByteArray> json;
            };
            const bool mayRefuse = shapingFilters(item.children);
            const bool orderByEmbed = std::any_of(opts.order.begin(), opts.order.end(), [](const OrderTerm &t) { return t.onEmbed(); });
            QList<Child> children;
            for (const QJsonObject *match : matches) {
                Child child{match, std::nullopt};
                if (mayRefuse || orderByEmbed) {
                    child.json.emplace();
                    if (!write(*child.json, target, *match, item.children, childPath, false))
                        continue;
                }
                children.append(std::move(child));
            }
            if (item.inner && children.isEmpty())
                return false;
            sortByTerms(children, opts.order, [&](const Child &child) {
                const std::optional<QJsonObject> shape = orderByEmbed ? std::optional(QJsonDocument::fromJson(*child.json).object()) : std::nullopt;
                QList<SortKey> keys;
                for (const OrderTerm &term : opts.order)
                    keys.append(orderKey(term, *child.row, shape));
                return keys;
            });
            object.member(item.key());
            out += '[';
            qint64 skipped = 0;
            qint64 written = 0;
            for (const Child &child : std::as_const(children)) {
                if (skipped++ < opts.offset)
                    continue;
                if (opts.limit && written >= *opts.limit)
                    break;
                if (written++ > 0)
                    out += ',';
                if (child.json)
                    out += *child.json;
                else
                    write(out, target, *child.row, item.children, childPath, false);
            }
            out += ']';
            break;
        }
        }
    }
    return true;
}

bool Query::accept(Candidate &candidate)
{
    if (!passes(m_top.conditions, *candidate.row, {&m_table, candidate.rid}) || !m_data.canRead(m_table, *candidate.row, m_caller))
        return false;
    if (m_filtersByShape) {
        candidate.shaped.emplace();
        return write(*candidate.shaped, m_table, *candidate.row, m_select, QString(), m_stripNulls);
    }
    return true;
}

// An equality or "in" filter on a column whose values a hash lookup compares exactly as the
// filter would (only texts, or only numbers) narrows the rows to look at.
std::optional<QList<qint64>> Query::indexedCandidates() const
{
    std::optional<QList<qint64>> best;
    for (const Condition &c : m_top.conditions) {
        if (c.kind != Condition::Kind::Leaf || c.negate || (c.op != QLatin1String("eq") && c.op != QLatin1String("in")))
            continue;
        const Table::Kinds kinds = m_table.kinds.value(c.column);
        const bool texts = kinds.numbers == 0 && kinds.timestamps == 0 && kinds.others == 0;
        const bool numbers = kinds.numbers > 0 && kinds.texts == 0 && kinds.timestamps == 0 && kinds.others == 0;
        if (!texts && !numbers)
            continue;
        const QStringList values = c.op == QLatin1String("eq") ? QStringList{c.value} : c.list;
        QStringList keys;
        for (const QString &value : values) {
            if (texts) {
                keys.append(valueKey(QJsonValue(value)));
                continue;
            }
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (!ok)
                fail(400, QStringLiteral("22P02"), QStringLiteral("invalid input syntax for type bigint: \"%1\"").arg(value));
            keys.append(valueKey(QJsonValue(number)));
        }
        auto &index = const_cast<Table &>(m_table).hashIndex(c.column);
        QList<qint64> rids;
        for (const QString &key : keys)
            rids += index.value(key);
        std::sort(rids.begin(), rids.end());
        rids.erase(std::unique(rids.begin(), rids.end()), rids.end());
        if (!best || rids.size() < best->size())
            best = rids;
    }
    return best;
}

Query::Page Query::page(qint64 offset, std::optional<qint64> limit, bool count)
{
    const QList<OrderTerm> &order = m_top.order;
    const bool embedOrder = std::any_of(order.begin(), order.end(), [](const OrderTerm &t) { return t.onEmbed(); });
    offset = qMax<qint64>(offset, 0);
    const qint64 wanted = limit && *limit <= std::numeric_limits<qint64>::max() - offset ? offset + qMax<qint64>(*limit, 0)
                                                                                         : std::numeric_limits<qint64>::max();
    QList<Candidate> accepted;
    qint64 total = 0;

    std::optional<QList<qint64>> narrowed = indexedCandidates();
    const bool walkOrderIndex = !order.isEmpty() && !embedOrder
        && (!narrowed || (narrowed->size() > 2000 && limit && !count));
    if (walkOrderIndex) {
        // Walk the first order column's index group by group (equal keys), so the walk stops as
        // soon as the page is full; later order columns only sort within a group, and rows equal
        // in every term keep insertion order.
        using Entry = LocalTables::Data::OrderIndexEntry;
        const OrderTerm &first = order.first();
        const QList<OrderTerm> rest = order.mid(1);
        const auto &index = m_table.orderIndex(first.column);
        // Nulls sort before every value, and among themselves by rid.
        const auto nonNull = index.upper_bound(Entry{SortKey(), std::numeric_limits<qint64>::max()});
        std::vector<const Entry *> group;
        QList<Candidate> groupRows;
        auto take = [&](Candidate &candidate) {
            ++total;
            if (qint64(accepted.size()) < wanted)
                accepted.append(std::move(candidate));
        };
        auto flushGroup = [&] {
            if (rest.isEmpty()) {
                for (const Entry *entry : group) {
                    Candidate candidate{entry->rid, entry->row, std::nullopt};
                    if (accept(candidate))
                        take(candidate);
                }
            } else {
                groupRows.clear();
                for (const Entry *entry : group) {
                    Candidate candidate{entry->rid, entry->row, std::nullopt};
                    if (accept(candidate))
                        groupRows.append(std::move(candidate));
                }
                // No term orders by an embed here (such orders sort all matches below).
                sortByTerms(groupRows, rest, [&](const Candidate &c) {
                    QList<SortKey> keys;
                    for (const OrderTerm &term : rest)
                        keys.append(orderKey(term, *c.row, std::nullopt));
                    return keys;
                });
                for (Candidate &candidate : groupRows)
                    take(candidate);
            }
            group.clear();
        };
        auto done = [&] { return !count && qint64(accepted.size()) >= wanted; };
        auto walkNulls = [&] {
            for (auto it = index.begin(); it != nonNull; ++it)
                group.push_back(&*it);
            flushGroup();
        };
        auto walkValues = [&] {
            auto endGroup = [&] {
                if (first.descending)
                    std::reverse(group.begin(), group.end());   // ties in insertion order
                flushGroup();
            };
            auto step = [&](const Entry &entry) {
                if (!group.empty() && group.front()->key.compare(entry.key) != 0)
                    endGroup();
                group.push_back(&entry);
            };
            if (first.descending) {
                for (auto it = index.rbegin(); it != std::make_reverse_iterator(nonNull) && !done(); ++it)
                    step(*it);
            } else {
                for (auto it = nonNull; it != index.end() && !done(); ++it)
                    step(*it);
            }
            endGroup();
        };
        if (first.nullsFirst) {
            walkNulls();
            if (!done())
                walkValues();
        } else {
            walkValues();
            if (!done())
                walkNulls();
        }
    } else {
        auto consider = [&](qint64 rid, const QJsonObject &row) {
            Candidate candidate{rid, &row, std::nullopt};
            if (!accept(candidate))
                return;
            ++total;
            if (!order.isEmpty() || qint64(accepted.size()) < wanted)
                accepted.append(std::move(candidate));
        };
        const bool early = order.isEmpty() && !count;
        if (narrowed) {
            for (qint64 rid : *narrowed) {
                if (early && qint64(accepted.size()) >= wanted)
                    break;
                consider(rid, m_table.rows.at(rid));
            }
        } else {
            for (const auto &[rid, row] : m_table.rows) {
                if (early && qint64(accepted.size()) >= wanted)
                    break;
                consider(rid, row);
            }
        }
        if (embedOrder) {
            for (Candidate &candidate : accepted) {
                if (!candidate.shaped) {
                    candidate.shaped.emplace();
                    write(*candidate.shaped, m_table, *candidate.row, m_select, QString(), m_stripNulls);
                }
            }
        }
        sortByTerms(accepted, order, [&](const Candidate &c) {
            const std::optional<QJsonObject> shape = embedOrder ? std::optional(QJsonDocument::fromJson(*c.shaped).object()) : std::nullopt;
            QList<SortKey> keys;
            for (const OrderTerm &term : order)
                keys.append(orderKey(term, *c.row, shape));
            return keys;
        });
    }

    Page page;
    page.offset = offset;
    page.total = count ? total : -1;
    page.json = "[";
    const qint64 end = qMin<qint64>(accepted.size(), wanted);
    for (qint64 i = offset; i < end; ++i) {
        const Candidate &candidate = accepted[i];
        if (page.count > 0)
            page.json += ',';
        if (candidate.shaped)
            page.json += *candidate.shaped;
        else
            write(page.json, m_table, *candidate.row, m_select, QString(), m_stripNulls);
        if (++page.count == 1)
            page.json.reserve(page.json.size() * (end - i) + 64);   // rows tend to be alike in size
    }
    page.json += ']';
    return page;
}

void Query::forEachCandidate(const std::function<void(qint64, const QJsonObject &)> &visit) const
{
    if (const auto narrowed = indexedCandidates()) {
        for (qint64 rid : *narrowed)
            visit(rid, m_table.rows.at(rid));
    } else {
        for (const auto &[rid, row] : m_table.rows)
            visit(rid, row);
    }
}

Query::Page Query::pageHead(qint64 offset, std::optional<qint64> limit, bool count)
{
    // Without a count a walk may stop early, and which rows it reads depends on the order; that
    // stays page()'s to answer.
    if (!count)
        return page(offset, limit, count);
    qint64 total = 0;
    auto consider = [&](qint64 rid, const QJsonObject &row) {
        Candidate candidate{rid, &row, std::nullopt};
        if (accept(candidate))
            ++total;
    };
    forEachCandidate(consider);
    offset = qMax<qint64>(offset, 0);
    const qint64 end = limit && *limit <= std::numeric_limits<qint64>::max() - offset ? qMin(total, offset + qMax<qint64>(*limit, 0)) : total;
    Page page;
    page.offset = offset;
    page.total = total;
    page.count = qMax<qint64>(end - offset, 0);
    page.json = "[]";
    return page;
}

QList<qint64> Query::matching(const std::function<bool(const QJsonObject &)> &allowed)
{
    QList<qint64> out;
    auto consider = [&](qint64 rid, const QJsonObject &row) {
        if (passes(m_top.conditions, row, {&m_table, rid}) && allowed(row))
            out.append(rid);
    };
    forEachCandidate(consider);
    return out;
}

Query::Shaped Query::represent(const QList<QJsonObject> &rows)
{
    Shaped out;
    out.json = "[";
    for (const QJsonObject &row : rows) {
        const qsizetype before = out.json.size();
        if (out.count > 0)
            out.json += ',';
        if (write(out.json, m_table, row, m_select, QString(), m_stripNulls))
            ++out.count;
        else
            out.json.truncate(before);
    }
    out.json += ']';
    return out;
}

} // namespace kestro::localbackend::detail
