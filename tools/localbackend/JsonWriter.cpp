#include "localbackend/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace kestro::localbackend::detail {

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
        // JSON has no NaN or infinity (and a NaN reads as some integer to toInteger()).
        const double number = value.toDouble();
        const qint64 whole = value.toInteger(0);
        if (!std::isfinite(number))
            out += "null";
        else if (whole == value.toInteger(1))
            out += QByteArray::number(whole);
        else
            out += QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
        break;
    }
    case QJsonValue::String: appendJsonString(out, value.toString()); break;
    case QJsonValue::Array: out += QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact); break;
    case QJsonValue::Object: out += QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact); break;
    default: out += "null"; break;
    }
}

JsonObjectWriter::JsonObjectWriter(QByteArray &out)
    : m_out(out)
    , m_start(out.size())
{
    m_out += '{';
}

void JsonObjectWriter::member(const QString &key)
{
    drop(key);
    m_members.append({&key, m_out.size()});
    if (m_members.size() > 1)
        m_out += ',';
    appendJsonString(m_out, key);
    m_out += ':';
}

void JsonObjectWriter::drop(const QString &key)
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

void JsonObjectWriter::rollback(const Mark &mark)
{
    m_out.truncate(mark.size);
    m_members.resize(mark.members);
}

} // namespace kestro::localbackend::detail
