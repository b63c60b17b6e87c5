/*
 * Implements the helpers the query stages share: fail throws a RestError carrying status, code,
 * message, details and hint, parseFailure wraps it for text that does not parse, and the readers
 * unquote names and values, split lists at top-level separators and render JSON values as text.
 */
#include "localbackend/RestSyntax.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kestro::localbackend::detail {

void fail(int status, const QString &code, const QString &message, const QJsonValue &details, const QJsonValue &hint)
{
    throw RestError{status, code, message, details, hint};
}

QString unquoteIdentifier(QString name)
{
    // Trims the name, then removes one pair of surrounding double quotes; escapes inside are left
    // as they are.
    name = name.trimmed();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        return name.mid(1, name.size() - 2);
    return name;
}

// Brackets of all three kinds raise and lower one shared depth, and the separator splits only at
// depth zero. Inside quotes every character is copied as it is, including the one after a
// backslash, so a quoted comma or bracket never counts. The quotes stay in the parts, and empty
// text yields one empty part.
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
    // A backslash copies the character after it literally, so "a\"b" gives a"b; a backslash
    // directly before the closing quote is kept.
    for (qsizetype i = 1; i < value.size() - 1; ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size() - 1)
            ++i;
        out += value[i];
    }
    return out;
}

QString asText(const QJsonValue &value)
{
    // Numbers get the same text as valueKey, the form the embed index keys use; null and undefined
    // give an empty string.
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Double: return valueKey(value);
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default: return QString();
    }
}

} // namespace kestro::localbackend::detail
