/*
 * Renders PostgREST filter text. Values are quoted when they contain characters the grammar
 * reserves, and lists become parenthesized, comma-separated values. Each Condition is stored as a
 * column plus an operator tail, and groups and negation build on that tail.
 */
#include "backend/rest/Filter.h"

namespace kestro::backend {

QString quoteListValue(const QString &value)
{
    // An empty value is always quoted, so it still stands as an element between separators.
    bool reserved = value.isEmpty();
    for (const QChar c : value) {
        if (c.isSpace() || c == u',' || c == u'(' || c == u')' || c == u'.' || c == u':' || c == u'"'
            || c == u'\\' || c == u'{' || c == u'}') {
            reserved = true;
            break;
        }
    }
    if (!reserved)
        return value;
    QString out;
    out.reserve(value.size() + 2);
    out += u'"';
    for (const QChar c : value) {
        // Only quote and backslash are escaped. For example, say "hi" renders as "say \"hi\"".
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

QString renderList(const QList<Value> &values)
{
    QString out = QStringLiteral("(");
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += u',';
        out += quoteListValue(values[i].text());
    }
    out += u')';
    return out;
}

QString compactSelect(const QString &columns)
{
    QString out;
    out.reserve(columns.size());
    bool quoted = false;
    for (const QChar c : columns) {
        if (c == u'"')
            quoted = !quoted;
        // Toggling on each quote keeps spaces inside a quoted identifier. For example, a, "b c"
        // becomes a,"b c".
        if (!quoted && c.isSpace())
            continue;
        out += c;
    }
    return out;
}

Condition Condition::term(const QString &column, const char *op, const Value &value)
{
    // The whole value is quoted as needed. For example, eq("title", "a,b") renders as
    // title.eq."a,b".
    return Condition(column, QLatin1String(op) + u'.' + quoteListValue(value.text()));
}

Condition Condition::is(const QString &column, const Value &value)
{
    return term(column, "is", value);
}

Condition Condition::in(const QString &column, const QList<Value> &values)
{
    return Condition(column, QStringLiteral("in.") + renderList(values));
}

namespace {
QString joinConditions(const QList<Condition> &conditions)
{
    QString out;
    for (qsizetype i = 0; i < conditions.size(); ++i) {
        if (i > 0)
            out += u',';
        out += conditions[i].render();
    }
    return out;
}
} // namespace

Condition Condition::all(const QList<Condition> &conditions)
{
    // A group has no column, so render emits just and(…) or or(…), and a group nested in another
    // renders the same way.
    return Condition(QString(), QStringLiteral("and(") + joinConditions(conditions) + u')');
}

Condition Condition::any(const QList<Condition> &conditions)
{
    return Condition(QString(), QStringLiteral("or(") + joinConditions(conditions) + u')');
}

Condition Condition::negated(const Condition &condition)
{
    // A term is negated after its column ("title.not.eq.x"), a group before it ("not.and(…)").
    return Condition(condition.m_column, QStringLiteral("not.") + condition.m_rest);
}

} // namespace kestro::backend
