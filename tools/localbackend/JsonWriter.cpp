/*
 * Writes JSON text by appending straight into a caller's QByteArray: strings are quoted and
 * escaped, numbers come out as integers when whole, and JsonObjectWriter emits an object member by
 * member. The writer keeps one Entry per member or drop. It finds an earlier member of the same
 * key by a backward scan or, past sixteen entries, by a hash. Replacing a member only marks the
 * old entry, so its bytes stay in the buffer until close() compacts the live members in one pass.
 * mark()/rollback() undo appends and revive what they ended, and close() comes last, since the
 * recorded offsets assume nothing else writes into the object's part of the buffer meanwhile.
 */
#include "localbackend/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestro::localbackend::detail {

void appendJsonString(QByteArray &out, const QString &text)
{
    // Most texts (every key, most values) are plain ASCII: copy them without converting.
    const bool plainAscii = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        // Control characters, the quote and the backslash need escaping, and anything at or above
        // 0x80 needs UTF-8 encoding, so any one such character sends the whole text down the
        // slower path.
        return c.unicode() >= 0x20 && c.unicode() < 0x80 && c != QLatin1Char('"') && c != QLatin1Char('\\');
    });
    if (plainAscii) {
        const qsizetype at = out.size();
        // Each ASCII QChar becomes exactly one byte, so the size is known up front: two quotes
        // plus one byte per character, for example four bytes for "ab".
        out.resize(at + text.size() + 2);
        char *to = out.data() + at;
        *to++ = '"';
        for (QChar c : text)
            *to++ = char(c.unicode());
        *to = '"';
        return;
    }
    // Escaping works on UTF-8 bytes: every byte of a multibyte sequence is at or above 0x80, so
    // those pass through unchanged and only bytes below 0x20, the quote and the backslash end a
    // run.
    const QByteArray utf8 = text.toUtf8();
    out.reserve(out.size() + utf8.size() + 2);
    out += '"';
    qsizetype plain = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const uchar c = uchar(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        // Flushes the unescaped run since the previous escape in one append, then moves the run's
        // start past the byte being escaped.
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
    // Flushes the run after the last escape, or the whole text when nothing needed escaping.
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
        // toInteger() returns the number itself only when it is a whole qint64 and the default
        // otherwise, so two different defaults agreeing means the value is whole: 3.0 gives 3 both
        // times and is written as 3, while 2.5 gives 0 and then 1 and is written as 2.5.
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
    // Arrays and objects go through QJsonDocument's compact form, so numbers inside them follow
    // Qt's formatting, not the whole-number rule above.
    case QJsonValue::Array: out += QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact); break;
    case QJsonValue::Object: out += QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact); break;
    default: out += "null"; break;
    }
}

namespace {
// Up to this many entries a scan finds a key sooner than a hash would.
constexpr qsizetype kScannedEntries = 16;
} // namespace

// Remembers where the object starts, before its opening brace, so abandon() removes it whole and
// close() compacts from just after the brace.
JsonObjectWriter::JsonObjectWriter(QByteArray &out)
    : m_out(out)
    , m_start(out.size())
{
    m_out += '{';
}

qsizetype JsonObjectWriter::find(const QString &key) const
{
    // Once indexed, the hash holds only live members, so a hit needs no liveness check.
    if (m_indexed)
        return m_index.value(key, -1);
    // Scans newest first; comparing the pointer first catches the same QString object passed again
    // before any text is compared.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        const Entry &entry = m_entries[i];
        if (entry.live && (entry.key == &key || *entry.key == key))
            return i;
    }
    return -1;
}

void JsonObjectWriter::end(qsizetype entry)
{
    // Only marks the entry: its bytes stay in the buffer until close(), and m_ended tells close()
    // that compaction is needed.
    m_entries[entry].live = false;
    ++m_ended;
    if (m_indexed)
        m_index.remove(*m_entries[entry].key);
}

void JsonObjectWriter::member(const QString &key)
{
    const qsizetype earlier = find(key);
    if (earlier >= 0)
        end(earlier);
    const bool comma = m_members > 0;
    // The entry begins at the current end of the buffer, before its comma, so close() and
    // rollback() can cut it out with the comma; `earlier` lets rollback() revive the member this
    // one replaces.
    m_entries.append({&key, m_out.size(), earlier, true, true, comma});
    ++m_members;
    if (m_indexed) {
        m_index.insert(key, m_entries.size() - 1);
    } else if (m_entries.size() > kScannedEntries) {
        m_indexed = true;
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].live)
                m_index.insert(*m_entries[i].key, i);
        }
    }
    // The comma depends on members ever written, live or not, because a replaced member's text is
    // still in the buffer; close() strips it when this member ends up first.
    if (comma)
        m_out += ',';
    appendJsonString(m_out, key);
    m_out += ':';
}

void JsonObjectWriter::drop(const QString &key)
{
    const qsizetype earlier = find(key);
    if (earlier < 0)
        return;
    end(earlier);
    // A drop writes nothing and is not counted in m_members; its entry exists only so rollback()
    // can revive the member it ended.
    m_entries.append({&key, m_out.size(), earlier, false, false, false});
}

void JsonObjectWriter::rollback(const Mark &mark)
{
    // Truncates first, then unwinds entries newest first, so each revived member comes back in the
    // reverse order of its ending and the counters return to their values at the mark.
    m_out.truncate(mark.size);
    while (m_entries.size() > mark.members) {
        const Entry entry = m_entries.last();
        m_entries.removeLast();
        // A text entry was counted in m_members, and also in m_ended if something later ended it.
        if (entry.text) {
            --m_members;
            if (!entry.live)
                --m_ended;
        }
        if (entry.live && m_indexed)
            m_index.remove(*entry.key);
        // Revives the entry this one replaced or dropped, undoing its end() call on the counter
        // and the index.
        if (entry.replaced >= 0) {
            Entry &back = m_entries[entry.replaced];
            back.live = true;
            --m_ended;
            if (m_indexed)
                m_index.insert(*back.key, entry.replaced);
        }
    }
}

void JsonObjectWriter::close()
{
    // With nothing replaced or dropped the buffer already holds the object exactly, so only the
    // brace is added.
    if (m_ended > 0) {
        // Close up over the members that were replaced or dropped; the first one kept gives up
        // its comma.
        char *data = m_out.data();
        qsizetype to = m_start + 1;
        bool first = true;
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            const Entry &entry = m_entries[i];
            if (!entry.text || !entry.live)
                continue;
            // A live member's text runs to the begin of the next text entry, or to the buffer's
            // end; drops carry no text and are passed over.
            qsizetype end = m_out.size();
            for (qsizetype j = i + 1; j < m_entries.size(); ++j) {
                if (m_entries[j].text) {
                    end = m_entries[j].begin;
                    break;
                }
            }
            // Only the first kept member sheds its comma. With members a, b, then a again, the
            // first a is dead, b keeps ",b" and the new a ",a"; b loses its comma, giving
            // {"b":…,"a":…}.
            const qsizetype from = entry.begin + (first && entry.comma ? 1 : 0);
            // memmove, because source and destination lie in the same buffer and overlap; the
            // destination is never after the source.
            std::memmove(data + to, data + from, size_t(end - from));
            to += end - from;
            first = false;
        }
        m_out.truncate(to);
    }
    m_out += '}';
}

} // namespace kestro::localbackend::detail
