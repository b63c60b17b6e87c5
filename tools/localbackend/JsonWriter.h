#pragma once

// A JSON writer that appends straight into a byte buffer, so a read's rows are written once,
// member by member, without building QJsonObjects first.

#include <QByteArray>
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
// the earlier member, as QJsonObject::insert would.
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
    Mark mark() const { return {m_out.size(), m_members.size()}; }
    // Takes the buffer back to `mark`, members and all.
    void rollback(const Mark &mark);
    // Removes the member started last, with its value.
    void dropLast() { rollback({m_members.last().begin, m_members.size() - 1}); }
    void close() { m_out += '}'; }
    // Takes the whole object back out of the buffer.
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

} // namespace kestro::localbackend::detail
