/*
 * Turns filter text into Condition trees, reads their values as column types, and tests stored
 * rows against them. parseOperation and parseLogic build the trees from request text, with
 * parseTerm recursing through nested or/and bodies under a depth bound. prepareMatcher builds each
 * like/match matcher while parsing, so a bad pattern fails before any row is read. readValues must
 * then run against the table before evaluate: compare and isMember rely on the Literal and Members
 * it stores. evaluate applies SQL's three-valued logic to one row and adds its cost to the
 * request's work counter, and passes joins the top-level filters with AND.
 */
#include "localbackend/RestFilter.h"

#include <algorithm>

namespace kestro::localbackend::detail {

namespace {

// The operators a leaf may name after the optional "not."; any other word fails in parseOperation
// once a "(...)" modifier has been cut off.
const QStringList kOperators = {
    QStringLiteral("eq"), QStringLiteral("neq"), QStringLiteral("gt"), QStringLiteral("gte"), QStringLiteral("lt"),
    QStringLiteral("lte"), QStringLiteral("like"), QStringLiteral("ilike"), QStringLiteral("match"),
    QStringLiteral("imatch"), QStringLiteral("is"), QStringLiteral("in"), QStringLiteral("isdistinct"),
    QStringLiteral("cs"), QStringLiteral("cd"), QStringLiteral("ov")};

// An "in" value must be wrapped in parentheses. Its elements are split at top-level commas and
// each is passed through unquoteValue; `whole` only feeds the failure message.
QStringList parseList(const QString &text, const QString &whole)
{
    if (!text.startsWith(QLatin1Char('(')) || !text.endsWith(QLatin1Char(')')))
        parseFailure(QStringLiteral("\"failed to parse filter (%1)\" (line 1, column 4)").arg(whole),
                     QStringLiteral("unexpected \"%1\" expecting \"(\"").arg(text.left(1)));
    QStringList out;
    const QString inner = text.mid(1, text.size() - 2);
    // "in.()" gives an empty list, and isMember answers false for every stored value against empty
    // sets.
    if (inner.isEmpty())
        return out;
    for (const QString &element : splitTopLevel(inner, QLatin1Char(',')))
        out.append(unquoteValue(element));
    return out;
}

// Declared ahead because parseOperation, defined above it, prepares its matcher.
void prepareMatcher(Condition &c);

} // namespace

// "[not.]op.value" for a known column.
Condition parseOperation(const QString &column, const QString &expression, bool quotedValues)
{
    Condition c;
    c.column = column;
    QString rest = expression;
    // "not." is stripped only once: "not.not.eq.1" reads "not" as the operator and fails.
    if (rest.startsWith(QLatin1String("not."))) {
        c.negate = true;
        rest = rest.mid(4);
    }
    // The operator ends at the first dot and the value is everything after it, so "eq.a.b" has the
    // value "a.b". A bare "eq" with no dot is refused.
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
    // An "in" list always goes through parseList's unquoting; any other value is unquoted only
    // inside a logic tree (quotedValues).
    if (op == QLatin1String("in")) {
        c.list = parseList(c.value, expression);
    } else if (quotedValues) {
        c.value = unquoteValue(c.value);
    }
    // The value is lowered after unquoting, so "is.NULL" reads as "null". Only the five listed
    // words are accepted.
    if (op == QLatin1String("is")) {
        static const QStringList values{QStringLiteral("null"), QStringLiteral("not_null"), QStringLiteral("true"),
                                        QStringLiteral("false"), QStringLiteral("unknown")};
        c.value = c.value.toLower();
        if (!values.contains(c.value))
            parseFailure(QStringLiteral("\"failed to parse filter (is.%1)\" (line 1, column 4)").arg(c.value),
                         QStringLiteral("unexpected \"%1\" expecting null or trilean value (unknown, true, false)")
                             .arg(c.value.left(1)));
    }
    // Building the matcher here makes an invalid or too-complex pattern fail while parsing, not on
    // the first row.
    prepareMatcher(c);
    return c;
}

namespace {

// A term is either a nested or(...)/and(...), optionally negated and parsed one level deeper, or
// "column.op.value" with a column possibly quoted.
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
    // A dot at position 0 or no dot at all, as in ".eq.1" or "x", leaves no column name.
    if (dot <= 0)
        parseFailure(QStringLiteral("\"failed to parse logic tree (%1)\" (line 1, column 1)").arg(whole),
                     QStringLiteral("unexpected \"%1\" expecting field name").arg(term.left(1)));
    // Values inside trees may be double-quoted, hence quotedValues is true.
    return parseOperation(unquoteIdentifier(term.left(dot)), term.mid(dot + 1), true);
}

} // namespace

Condition parseLogic(const QString &kind, bool negate, const QString &body, const QString &whole, int depth)
{
    // The depth is checked before the body is parsed, so a deeply nested parameter fails at the
    // first level past kMaxLogicDepth. The message keeps only the first 200 characters of `whole`.
    if (depth > kMaxLogicDepth)
        parseFailure(QStringLiteral("\"failed to parse logic tree (%1)\"").arg(whole.left(200)),
                     QStringLiteral("logic trees may nest at most %1 deep").arg(kMaxLogicDepth));
    if (!body.startsWith(QLatin1Char('(')) || !body.endsWith(QLatin1Char(')')))
        parseFailure(QStringLiteral("\"failed to parse logic tree (%1)\" (line 1, column 4)").arg(whole),
                     QStringLiteral("unexpected \"%1\" expecting \"(\"").arg(body.left(1)));
    Condition c;
    // Any kind other than "or" makes an And node.
    c.kind = kind == QLatin1String("or") ? Condition::Kind::Or : Condition::Kind::And;
    c.negate = negate;
    // The outer parentheses are stripped and each top-level comma term becomes a child, parsed at
    // this depth.
    for (const QString &term : splitTopLevel(body.mid(1, body.size() - 2), QLatin1Char(',')))
        c.children.append(parseTerm(term, whole, depth));
    return c;
}

namespace {

// These operators compare against one Literal through compare(); in, is, like, match and cs/cd/ov
// are answered by other paths in evaluate.
bool comparesValues(const QString &op)
{
    return op == QLatin1String("eq") || op == QLatin1String("neq") || op == QLatin1String("gt")
        || op == QLatin1String("gte") || op == QLatin1String("lt") || op == QLatin1String("lte")
        || op == QLatin1String("isdistinct");
}

// The type a filter reads its text as: the column's declared one; for a column without one that
// holds numbers only, a number (as the database would have typed it).
ColumnType filterType(const Table &table, const QString &column)
{
    // A declared type wins. Otherwise the table's per-kind counts decide: a column holding only
    // numbers reads "10" as Numeric, so 9 < 10. One text value among them leaves it Any.
    const ColumnType declared = table.typeOf(column);
    if (declared != ColumnType::Any)
        return declared;
    const Table::Kinds kinds = table.kinds.value(column);
    return kinds.numbers > 0 && kinds.texts == 0 && kinds.timestamps == 0 && kinds.others == 0 ? ColumnType::Numeric
                                                                                               : ColumnType::Any;
}

// The quoted text is cut to 100 characters plus an ellipsis.
[[noreturn]] void cannotRead(ColumnType type, const QString &text)
{
    fail(400, QStringLiteral("22P02"),
         QStringLiteral("invalid input syntax for type %1: \"%2\"")
             .arg(typeName(type), text.size() > 100 ? text.left(100) + QStringLiteral("…") : text));
}

// `text` read as `type`: 22P02 (22003 out of range) when a typed column cannot read it; for a
// column of any type, each form the text can be read as.
Literal readLiteral(const QString &text, ColumnType type)
{
    // Example: "42" on an Integer column gives number 42, while "4x2" fails with 22P02. On an Any
    // column "t" gives boolean true and no number, and "1" gives number 1 and no boolean.
    Literal l;
    l.text = text;
    switch (type) {
    case ColumnType::BigInt:
    case ColumnType::Integer: {
        // The range flag is checked before the empty result, so an overlong digit string reports
        // 22003 rather than 22P02.
        bool outOfRange = false;
        const auto number = integerText(text, type, &outOfRange);
        if (outOfRange)
            fail(400, QStringLiteral("22003"),
                 QStringLiteral("value \"%1\" is out of range for type %2").arg(text.left(100), typeName(type)));
        if (!number)
            cannotRead(type, text);
        l.number = double(*number);
        break;
    }
    case ColumnType::Numeric: {
        bool ok = false;
        // Surrounding whitespace is trimmed for Numeric; the Any branch below reads the text
        // untrimmed.
        const double number = text.trimmed().toDouble(&ok);
        if (!ok)
            cannotRead(type, text);
        l.number = number;
        break;
    }
    case ColumnType::Boolean:
        l.boolean = booleanText(text);
        if (!l.boolean)
            cannotRead(type, text);
        break;
    case ColumnType::Uuid:
        if (!isUuidText(text))
            cannotRead(type, text);
        break;
    case ColumnType::Timestamp:
        l.ms = timestampMs(text);
        if (!l.ms)
            cannotRead(type, text);
        break;
    // An Any column never fails here: it keeps every form the text reads as, and compare picks one
    // by the stored value's JSON kind.
    case ColumnType::Any: {
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (ok)
            l.number = number;
        const QString lower = text.toLower();
        if (lower == QLatin1String("true") || lower == QLatin1String("t") || lower == QLatin1String("false")
            || lower == QLatin1String("f"))
            l.boolean = lower.startsWith(QLatin1Char('t'));
        l.ms = timestampMs(text);
        break;
    }
    // Only text and key are kept; compare orders these by text.
    case ColumnType::Text:
    case ColumnType::Jsonb:
    case ColumnType::TextArray:
        break;
    }
    // The key is set for every type. compare uses it for UUID and text equality, and "in" lists
    // use it for their texts.
    l.key = valueKey(QJsonValue(text));
    return l;
}

// Every pattern starts with PCRE2's own bounds on the steps one match may take and the memory it
// may use: a pattern that backtracks without end stops there (as no match) instead of holding the
// server. The pattern cannot set them otherwise: "(*" options are refused (patternShape()).
const QString &patternLimits()
{
    // Built once and prefixed to every compiled like and match expression.
    static const QString limits =
        QStringLiteral("(*LIMIT_MATCH=%1)(*LIMIT_HEAP=%2)").arg(kMaxPatternSteps).arg(kMaxPatternHeapKiB);
    return limits;
}

// The groups of a regular expression (opening parentheses outside brackets and escapes). Refuses,
// as the database's POSIX expressions do, a "(*" (PCRE2's options, which would switch off the
// bounds above or the engine's compiler), and a pattern beyond the length and groups one filter
// may hold, whose matches grow with both.
int patternShape(const QString &pattern)
{
    // Fails with 2201B and a hint naming both bounds.
    auto tooComplex = [&] {
        fail(400, QStringLiteral("2201B"),
             QStringLiteral("invalid regular expression: regular expression is too complex"),
             QStringLiteral("A pattern may hold at most %1 characters and %2 groups.")
                 .arg(kMaxPatternLength)
                 .arg(kMaxPatternGroups));
    };
    // The length check comes first, so an oversized pattern is refused before its characters are
    // scanned.
    if (pattern.size() > kMaxPatternLength)
        tooComplex();
    int groups = 0;
    bool inClass = false;
    // A backslash skips the next character, and inside a class only "]" ends it. Every "(" outside
    // a class counts, "(?:" included. Example: "a(b)[(]\\(" counts 1 group.
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('\\')) {
            ++i;
        } else if (inClass) {
            inClass = c != QLatin1Char(']');
        } else if (c == QLatin1Char('[')) {
            inClass = true;
            // A "]" first in a class (after an optional "^") is one of its characters.
            if (i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('^'))
                ++i;
            if (i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char(']'))
                ++i;
        } else if (c == QLatin1Char('(')) {
            // "(*" is refused anywhere outside a class, so a pattern cannot follow patternLimits()
            // with start options of its own.
            if (i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('*'))
                fail(400, QStringLiteral("2201B"),
                     QStringLiteral("invalid regular expression: quantifier operand invalid"),
                     QStringLiteral("\"(*\" starts no group of a regular expression."));
            if (++groups > kMaxPatternGroups)
                tooComplex();
        }
    }
    return groups;
}

// Converts a like pattern to an anchored expression: "%" and "*" become ".*", "_" becomes ".", and
// a backslash makes the next character literal. Example: "a_b%" becomes "^a.b.*$". A trailing lone
// backslash matches a backslash.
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
    // DotMatchesEverything lets "%" and "_" match across newlines too.
    QRegularExpression::PatternOptions options = QRegularExpression::DotMatchesEverythingOption;
    if (caseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(patternLimits() + regex, options);
}

// Called for every operator but sets nothing except for like, ilike, match and imatch.
void prepareMatcher(Condition &c)
{
    if (c.op == QLatin1String("like") || c.op == QLatin1String("ilike")) {
        // A pattern shaped "*text*" or "%text%" with no wildcard, underscore or backslash inside
        // is answered by a substring search, not an expression. "*abc*" gives "abc"; "*a_c*" goes
        // to likePattern.
        static const QRegularExpression plain(QStringLiteral("^[*%]([^*%_\\\\]*)[*%]$"));
        const auto m = plain.match(c.value);
        if (m.hasMatch()) {
            c.substring = m.captured(1);
            // For ilike the case-folded substring is kept as well, to search the table's folded
            // texts in evaluate.
            if (c.op == QLatin1String("ilike"))
                c.foldedSubstring = caseFolded(*c.substring);
        }
        else
            c.regex = std::make_shared<const QRegularExpression>(likePattern(c.value, c.op == QLatin1String("ilike")));
    } else if (c.op == QLatin1String("match") || c.op == QLatin1String("imatch")) {
        // patternShape runs before compiling: it refuses "(*" and oversized patterns and records
        // the group count used for cost in evaluate.
        c.groups = patternShape(c.value);
        auto regex = std::make_shared<QRegularExpression>(patternLimits() + c.value,
                                                          c.op == QLatin1String("imatch")
                                                              ? QRegularExpression::CaseInsensitiveOption
                                                              : QRegularExpression::NoPatternOption);
        // As the database answers a pattern it cannot compile: never a match against every row.
        if (!regex->isValid())
            fail(400, QStringLiteral("2201B"), QStringLiteral("invalid regular expression: %1").arg(regex->errorString()));
        // optimize() compiles the expression now rather than at its first match against a row.
        regex->optimize();
        c.regex = std::move(regex);
    }
}

bool isNullish(const QJsonValue &value)
{
    return value.isNull() || value.isUndefined();
}

// Turns any ordered pair into -1, 0 or 1, so every comparison result means the same to evaluate.
template <typename T>
int sign(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Folds QString::compare's arbitrary magnitude into -1, 0 or 1.
int sign(int comparison)
{
    return comparison < 0 ? -1 : (comparison > 0 ? 1 : 0);
}

// A stored value against a filter's value read as the column's type: -1, 0, 1, or none when the
// two are of kinds that do not compare (a row holding another kind than its column's type).
std::optional<int> compare(const QJsonValue &value, const Condition &c)
{
    // The stored value's JSON kind picks the comparison. Example on an Any column with the filter
    // "10": the stored number 9 gives -1 by number, but the stored string "9" gives 1 by text
    // order.
    const Literal &l = c.literal;
    switch (value.type()) {
    case QJsonValue::Double:
        if (!l.number)
            return std::nullopt;
        return sign(value.toDouble(), *l.number);
    case QJsonValue::Bool:
        if (!l.boolean)
            return std::nullopt;
        // Booleans order false before true: false against true gives 0 - 1 = -1.
        return int(value.toBool()) - int(*l.boolean);
    case QJsonValue::String: {
        const QString text = value.toString();
        switch (c.type) {
        case ColumnType::BigInt:
        case ColumnType::Integer:
        case ColumnType::Numeric:
        case ColumnType::Boolean:
            return std::nullopt;
        case ColumnType::Uuid:
            return sign(valueKey(value).compare(l.key));
        // readLiteral guarantees l.ms for a Timestamp column, so only the stored side can fail to
        // parse.
        case ColumnType::Timestamp: {
            const auto stored = timestampMs(text);
            if (!stored)
                return std::nullopt;
            return sign(*stored, *l.ms);
        }
        case ColumnType::Any:
            // Equal text or key counts as equal first; two texts that both parse as timestamps
            // then compare by instant; anything else compares by text order.
            if (text == l.text || valueKey(value) == l.key)
                return 0;
            if (l.ms) {
                if (const auto stored = timestampMs(text))
                    return sign(*stored, *l.ms);
            }
            return sign(text.compare(l.text));
        case ColumnType::Text:
        case ColumnType::Jsonb:
        case ColumnType::TextArray:
            if (text == l.text || valueKey(value) == l.key)
                return 0;
            return sign(text.compare(l.text));
        }
        // Reached only for a type value outside the enumeration.
        return std::nullopt;
    }
    default:
        // Arrays, objects and nulls compare by their asText form.
        return sign(asText(value).compare(l.text));
    }
}

// Whether a stored value is one of an "in" list's, or none when they do not compare.
std::optional<bool> isMember(const QJsonValue &value, const Condition &c)
{
    // c.members must have been set by readValues for an "in" filter.
    const Members &m = *c.members;
    switch (value.type()) {
    case QJsonValue::Double:
        // Numbers match through the valueKey of their double on both sides, so the list element
        // "1.0" matches a stored 1.
        return m.numbers.contains(valueKey(value));
    case QJsonValue::Bool:
        return value.toBool() ? m.hasTrue : m.hasFalse;
    case QJsonValue::String:
        switch (c.type) {
        case ColumnType::BigInt:
        case ColumnType::Integer:
        case ColumnType::Numeric:
        case ColumnType::Boolean:
            return std::nullopt;
        default:
            break;
        }
        if (m.texts.contains(valueKey(value)))
            return true;
        // When a list element parsed as a timestamp, a stored text on a Timestamp or Any column
        // also matches by instant, so two spellings of one time match.
        if (!m.times.isEmpty() && (c.type == ColumnType::Timestamp || c.type == ColumnType::Any)) {
            const auto stored = timestampMs(value.toString());
            return stored && m.times.contains(*stored);
        }
        return false;
    default:
        return m.texts.contains(asText(value));
    }
}

} // namespace

// Children come first, then Or/And nodes stop. Any read failure aborts the request before rows are
// scanned.
void readValues(Condition &c, const Table &table)
{
    for (Condition &child : c.children)
        readValues(child, table);
    if (c.kind != Condition::Kind::Leaf)
        return;
    c.type = filterType(table, c.column);
    if (comparesValues(c.op)) {
        c.literal = readLiteral(c.value, c.type);
    } else if (c.op == QLatin1String("in")) {
        auto members = std::make_shared<Members>();
        // Each element is read as the column's type, so one unreadable element fails the whole
        // filter. Each element adds every form it has to the sets.
        for (const QString &element : std::as_const(c.list)) {
            const Literal l = readLiteral(element, c.type);
            members->texts.insert(l.key);
            if (l.number)
                members->numbers.insert(valueKey(QJsonValue(*l.number)));
            if (l.boolean)
                (*l.boolean ? members->hasTrue : members->hasFalse) = true;
            if (l.ms)
                members->times.insert(*l.ms);
        }
        c.members = std::move(members);
    } else if (c.op == QLatin1String("cs") || c.op == QLatin1String("cd") || c.op == QLatin1String("ov")) {
        // Arrays only: "{a,b}".
        auto members = std::make_shared<Members>();
        // The braces are optional. "{}" leaves no elements, so cs holds for every array, cd only
        // for empty arrays, and ov for none.
        QString inner = c.value;
        if (inner.startsWith(QLatin1Char('{')) && inner.endsWith(QLatin1Char('}')))
            inner = inner.mid(1, inner.size() - 2);
        if (!inner.isEmpty()) {
            for (const QString &element : splitTopLevel(inner, QLatin1Char(',')))
                members->elements.append(unquoteValue(element));
        }
        c.members = std::move(members);
    }
}

std::optional<bool> evaluate(const Condition &c, const QJsonObject &row, const RowAt &at)
{
    // A tree starts at its identity, true for and and false for or, and stops at the first child
    // equal to isOr. Example: and(false, unknown) is false, while and(true, unknown) is unknown.
    std::optional<bool> result;
    if (c.kind != Condition::Kind::Leaf) {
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
        // Negating an unknown leaves it unknown.
        if (c.negate && result)
            result = !*result;
        return result;
    }
    // Each leaf costs kFilterUnits plus work that grows with the text it reads.
    qint64 units = kFilterUnits;
    // The folded text is used only for a plain-substring ilike with a table at hand; a null answer
    // falls back to the row's JSON.
    const QString *folded =
        at.table && c.substring && c.op == QLatin1String("ilike") ? at.table->foldedText(c.column, at.rid) : nullptr;
    const QString &op = c.op;
    if (folded) {
        units += folded->size() / kTextCharsPerUnit;
        result = folded->contains(c.foldedSubstring);
    } else {
        const QJsonValue value = row.value(c.column);
        // "is" is the only operator answered on null besides isdistinct. "is.true" needs a JSON
        // boolean, so the string "true" does not pass.
        if (op == QLatin1String("is")) {
            const QString &v = c.value;
            if (v == QLatin1String("null") || v == QLatin1String("unknown"))
                result = isNullish(value);
            else if (v == QLatin1String("not_null"))
                result = !isNullish(value);
            else
                result = value.isBool() && value.toBool() == (v == QLatin1String("true"));
        } else if (op == QLatin1String("isdistinct")) {
            // A null stored value is always distinct, and so is one whose kind does not compare
            // with the filter.
            result = isNullish(value) || compare(value, c) != std::optional(0);
        } else if (isNullish(value)) {
            result.reset();
        } else if (op == QLatin1String("in")) {
            result = isMember(value, c);
        } else if (c.substring || c.regex) {
            // Non-string values are matched in their asText form.
            const QString text = value.isString() ? value.toString() : asText(value);
            if (c.substring) {
                units += text.size() / kTextCharsPerUnit;
                result =
                    text.contains(*c.substring, op == QLatin1String("ilike") ? Qt::CaseInsensitive : Qt::CaseSensitive);
            } else {
                // The cost grows with length times groups plus one: 1000 characters with 2 groups
                // add kPatternMatchUnits + 3000 / kPatternCharsPerUnit.
                units += kPatternMatchUnits + text.size() * (1 + c.groups) / kPatternCharsPerUnit;
                result = c.regex->match(text).hasMatch();
            }
        } else if (op == QLatin1String("cs") || op == QLatin1String("cd") || op == QLatin1String("ov")) {
            // A stored value that is not an array reads as an empty one through toArray().
            const QStringList &wanted = c.members->elements;
            QStringList have;
            for (const QJsonValue &element : value.toArray())
                have.append(asText(element));
            units += have.size() + wanted.size();
            // Elements compare as text: cs needs every wanted element present, cd every stored
            // element wanted, and ov at least one shared.
            if (op == QLatin1String("cs"))
                result = std::all_of(wanted.begin(), wanted.end(), [&](const QString &w) { return have.contains(w); });
            else if (op == QLatin1String("cd"))
                result = std::all_of(have.begin(), have.end(), [&](const QString &h) { return wanted.contains(h); });
            else
                result = std::any_of(wanted.begin(), wanted.end(), [&](const QString &w) { return have.contains(w); });
        } else if (const auto order = compare(value, c)) {
            // When compare gives none, no branch runs and the result stays unknown.
            if (op == QLatin1String("eq"))
                result = *order == 0;
            else if (op == QLatin1String("neq"))
                result = *order != 0;
            else if (op == QLatin1String("gt"))
                result = *order > 0;
            else if (op == QLatin1String("gte"))
                result = *order >= 0;
            else if (op == QLatin1String("lt"))
                result = *order < 0;
            else if (op == QLatin1String("lte"))
                result = *order <= 0;
        }
    }
    // Only leaves add work; Or/And nodes add nothing of their own.
    if (at.work)
        *at.work += units;
    if (c.negate && result)
        result = !*result;
    return result;
}

// Counts every condition holding a compiled expression at any depth; a plain-substring like is not
// counted.
int patternFilters(const QList<Condition> &conditions)
{
    int count = 0;
    for (const Condition &c : conditions)
        count += (c.regex ? 1 : 0) + patternFilters(c.children);
    return count;
}

// Every top-level filter must be true, and unknown is rejected like false. An empty list passes
// every row.
bool passes(const QList<Condition> &conditions, const QJsonObject &row, const RowAt &at)
{
    for (const Condition &c : conditions) {
        const auto r = evaluate(c, row, at);
        if (!r || !*r)
            return false;
    }
    return true;
}

} // namespace kestro::localbackend::detail
