#pragma once

// A JSON writer that appends straight into a byte buffer, so a read's rows are written once,
// member by member, without building QJsonObjects first.

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QString>
#include <QVarLengthArray>

namespace kestro::localbackend::detail {

// `text` as a JSON string, quoted and escaped.
void appendJsonString(QByteArray &out, const QString &text);
// Whole numbers as integers, other numbers in their shortest form, non-finite numbers and
// undefined as null.
void appendJsonValue(QByteArray &out, const QJsonValue &value);

// One JSON object written straight into a buffer, member by member. A key given again replaces
// the earlier member, as QJsonObject::insert would. Finding an earlier member takes constant time
// however many there are (a select list may repeat "*" thousands of times): a replaced member is
// only marked, and its text leaves the buffer once, when the object is closed.
class JsonObjectWriter {
public:
    explicit JsonObjectWriter(QByteArray &out);

    // Starts a member; its value is appended next. `key` must outlive the writer.
    void member(const QString &key);
    // Removes the member named `key`, if there is one.
    void drop(const QString &key);

    struct Mark {
        qsizetype size, members;
    };
    Mark mark() const { return {m_out.size(), m_entries.size()}; }
    // Takes the buffer back to `mark`, members and all (a member that a later one replaced or
    // dropped is back).
    void rollback(const Mark &mark);
    // Removes the member started last, with its value.
    void dropLast() { rollback({m_entries.last().begin, m_entries.size() - 1}); }
    void close();
    // Takes the whole object back out of the buffer.
    void abandon() { m_out.truncate(m_start); }

private:
    // A member started (with its text in the buffer) or a drop (without).
    struct Entry {
        const QString *key;
        qsizetype begin;        // where its text starts, the comma before it included
        qsizetype replaced;     // the entry it ended, or -1
        bool live;              // not replaced or dropped since
        bool text;              // a member, not a drop
        bool comma;             // its text starts with the comma
    };
    qsizetype find(const QString &key) const;
    void end(qsizetype entry);

    QByteArray &m_out;
    qsizetype m_start;
    qsizetype m_members = 0;    // entries with text, live or not
    qsizetype m_ended = 0;      // entries with text that are not live
    QVarLengthArray<Entry, 16> m_entries;
    QHash<QString, qsizetype> m_index;   // live members by key, once there are many
    bool m_indexed = false;
};

} // namespace kestro::localbackend::detail
