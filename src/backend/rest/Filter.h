#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QUuid>

#include <cstddef>

namespace kestro::backend {

// A filter value as PostgREST reads it: text, with numbers and booleans in their literal forms.
class Value {
public:
    Value(const QString &text) : m_text(text) {}
    Value(const char *text) : m_text(QString::fromUtf8(text)) {}
    Value(QLatin1String text) : m_text(text) {}
    Value(const QUuid &id) : m_text(id.toString(QUuid::WithoutBraces)) {}
    Value(bool value) : m_text(value ? QStringLiteral("true") : QStringLiteral("false")) {}
    Value(int value) : m_text(QString::number(value)) {}
    Value(qint64 value) : m_text(QString::number(value)) {}
    Value(double value) : m_text(QString::number(value, 'g', QLocale::FloatingPointShortest)) {}
    Value(std::nullptr_t) : m_text(QStringLiteral("null")) {}

    const QString &text() const { return m_text; }

private:
    QString m_text;
};

// One term of an or=(…)/and=(…) group: "column.op.value", a nested group, or a negation.
// Values are quoted as the grammar requires, so user text can never add or end a term.
class Condition {
public:
    static Condition eq(const QString &column, const Value &value) { return term(column, "eq", value); }
    static Condition neq(const QString &column, const Value &value) { return term(column, "neq", value); }
    static Condition gt(const QString &column, const Value &value) { return term(column, "gt", value); }
    static Condition gte(const QString &column, const Value &value) { return term(column, "gte", value); }
    static Condition lt(const QString &column, const Value &value) { return term(column, "lt", value); }
    static Condition lte(const QString &column, const Value &value) { return term(column, "lte", value); }
    static Condition like(const QString &column, const QString &pattern) { return term(column, "like", pattern); }
    static Condition ilike(const QString &column, const QString &pattern) { return term(column, "ilike", pattern); }
    // `value`: null, not_null, true, false or unknown.
    static Condition is(const QString &column, const Value &value);
    static Condition in(const QString &column, const QList<Value> &values);
    static Condition all(const QList<Condition> &conditions);   // and(…)
    static Condition any(const QList<Condition> &conditions);   // or(…)
    static Condition negated(const Condition &condition);       // not.…

    // The term as it goes inside the parentheses of or=(…).
    QString render() const { return m_column.isEmpty() ? m_rest : m_column + u'.' + m_rest; }

private:
    static Condition term(const QString &column, const char *op, const Value &value);
    Condition(QString column, QString rest) : m_column(std::move(column)), m_rest(std::move(rest)) {}
    QString m_column;   // empty for and(…)/or(…) groups
    QString m_rest;
};

// The value as it may stand inside in.(…) or or=(…): double-quoted, with "\" and "\"" escaped,
// when it holds a character the grammar reserves (, ( ) . : " \ { } or white space) or is empty.
QString quoteListValue(const QString &value);

// "(a,b,c)" for an in filter, each element quoted as needed.
QString renderList(const QList<Value> &values);

// A select text with the white space outside double quotes removed.
QString compactSelect(const QString &columns);

} // namespace kestro::backend
