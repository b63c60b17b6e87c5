#include "localbackend/RestFilter.h"

#include <algorithm>

namespace kestro::localbackend::detail {

namespace {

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

} // namespace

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

namespace {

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

} // namespace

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

// Every pattern starts with PCRE2's own bound on the steps one match may take: a pattern that
// backtracks without end stops there (as no match) instead of holding the server. A limit the
// pattern sets itself can only lower it.
const QString &patternStepLimit()
{
    static const QString limit = QStringLiteral("(*LIMIT_MATCH=%1)").arg(kMaxPatternSteps);
    return limit;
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
    return QRegularExpression(patternStepLimit() + regex, options);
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
        auto regex = std::make_shared<QRegularExpression>(
            patternStepLimit() + c.value,
            c.op == QLatin1String("imatch") ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption);
        // As the database answers a pattern it cannot compile: never a match against every row.
        if (!regex->isValid())
            fail(400, QStringLiteral("2201B"), QStringLiteral("invalid regular expression: %1").arg(regex->errorString()));
        regex->optimize();
        c.regex = std::move(regex);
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
            if (at.work)
                *at.work += kPatternMatchUnits;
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

int patternFilters(const QList<Condition> &conditions)
{
    int count = 0;
    for (const Condition &c : conditions)
        count += (c.regex ? 1 : 0) + patternFilters(c.children);
    return count;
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

} // namespace kestro::localbackend::detail
