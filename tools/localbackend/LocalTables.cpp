/*
 * Implements the in-memory REST tables of the local backend. Free functions in detail check JSON
 * values against declared column types, rewrite them into the type's JSON form, and build the key
 * text and sort keys that the indexes use; failures come back as Postgres-style SQLSTATE codes and
 * messages. Each Data::Table holds rows by rid together with indexes that are built only when
 * first requested, and add, replace and erase keep every built index in step. Data's row writers
 * apply a change to the table, then to LocalStore when one is attached. emitChange holds the
 * changed signal until the store commits, and LocalTables wraps each public write in a
 * detail::Statement scope.
 */
#include "localbackend/LocalTablesData.h"

#include "localbackend/LocalStore.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace kestro::localbackend {

namespace detail {

// Accepts only the 36-character 8-4-4-4-12 layout: hyphens at 8, 13, 18 and 23, and hex digits of
// either case everywhere else. Braces, a missing hyphen or surrounding spaces all fail. No version
// or variant bits are checked.
bool isUuidText(QStringView text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const QChar c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-'))
                return false;
        } else if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return false;
        }
    }
    return true;
}

// Normalised text for a value, used as the equality key of hash and constraint indexes and as the
// fallback sort text. Two values with the same key count as equal everywhere they are looked up.
QString valueKey(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double: {
        // Whole numbers that a double holds exactly by their integer text, so 1 and 1.0 are one
        // key; the range is checked before the conversion (1e300 is no qint64).
        const double d = value.toDouble();
        // Example: 3.0 and 3 both give "3". 2.5 gives "2.5" through the 17-digit form, which is
        // enough digits to read the same double back. 1e16 is outside the exact range and so keeps
        // the 'g' form.
        if (qAbs(d) < 9e15 && d == std::trunc(d))
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::String: {
        const QString text = value.toString();
        // UUIDs are lowered so that text differing only in hex case finds the same rows. Any other
        // text is kept exactly, case included.
        return isUuidText(text) ? text.toLower() : text;
    }
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // Null and undefined share one key that starts with a control character, so it can never equal
    // the text "null".
    default: return QStringLiteral("\x1fnull");
    }
}

// Simple case folding by code point. A surrogate pair is joined first so that characters outside
// the BMP fold too, and the result is split back into a pair when it needs one. A lone surrogate
// passes through unchanged.
QString caseFolded(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        c = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(c)) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(char16_t(c));
        }
    }
    return out;
}

// A cheap shape test comes first: at least 10 characters, with hyphens where YYYY-MM-DD has them.
// If the ISO parse fails and position 10 is a space, the parse is retried with a 'T' there, so the
// "date time" spelling also reads. The result is milliseconds since the epoch.
std::optional<qint64> timestampMs(const QString &text)
{
    if (text.size() < 10 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-'))
        return std::nullopt;
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid() && text.size() > 10 && text[10] == QLatin1Char(' ')) {
        QString normal = text;
        normal[10] = QLatin1Char('T');
        parsed = QDateTime::fromString(normal, Qt::ISODateWithMs);
    }
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toMSecsSinceEpoch();
}

// Postgres spellings for messages. Any, and any value not covered by the switch, gives "unknown".
QString typeName(ColumnType type)
{
    switch (type) {
    case ColumnType::BigInt:
        return QStringLiteral("bigint");
    case ColumnType::Integer:
        return QStringLiteral("integer");
    case ColumnType::Numeric:
        return QStringLiteral("numeric");
    case ColumnType::Boolean:
        return QStringLiteral("boolean");
    case ColumnType::Text:
        return QStringLiteral("text");
    case ColumnType::Uuid:
        return QStringLiteral("uuid");
    case ColumnType::Timestamp:
        return QStringLiteral("timestamp with time zone");
    case ColumnType::Jsonb:
        return QStringLiteral("jsonb");
    case ColumnType::TextArray:
        return QStringLiteral("text[]");
    case ColumnType::Any:
        break;
    }
    return QStringLiteral("unknown");
}

// After trimming, only an optional sign and ASCII digits are accepted. "", "-", "1.0" and "1e3"
// give nullopt with outOfRange false, so they are syntax errors. outOfRange turns true only for
// valid digits that overflow qint64, or that fall outside the int32 range for Integer. Example:
// "3000000000" is out of range for Integer but fits BigInt.
std::optional<qint64> integerText(QStringView text, ColumnType type, bool *outOfRange)
{
    if (outOfRange)
        *outOfRange = false;
    const QStringView digits = text.trimmed();
    qsizetype i = digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (i == digits.size())
        return std::nullopt;
    for (qsizetype j = i; j < digits.size(); ++j) {
        if (digits[j] < QLatin1Char('0') || digits[j] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    const bool fits = ok
        && (type != ColumnType::Integer
            || (value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max()));
    if (!fits) {
        if (outOfRange)
            *outOfRange = true;
        return std::nullopt;
    }
    return value;
}

// Matching trims and ignores case, so " Yes " reads as true and "OFF" as false. Anything outside
// the two lists, such as "2" or "maybe", gives nullopt.
std::optional<bool> booleanText(QStringView text)
{
    static const QStringList yes{QStringLiteral("t"),   QStringLiteral("true"), QStringLiteral("y"),
                                 QStringLiteral("yes"), QStringLiteral("on"),   QStringLiteral("1")};
    static const QStringList no{QStringLiteral("f"),  QStringLiteral("false"), QStringLiteral("n"),
                                QStringLiteral("no"), QStringLiteral("off"),   QStringLiteral("0")};
    const QString lower = text.trimmed().toString().toLower();
    if (yes.contains(lower))
        return true;
    if (no.contains(lower))
        return false;
    return std::nullopt;
}

namespace {

// What a message quotes of a value: never the whole of a long one.
QString quoted(const QString &text)
{
    // Text over 100 UTF-16 units is cut to its first 100, followed by an ellipsis.
    return text.size() > 100 ? text.left(100) + QStringLiteral("…") : text;
}

// 22P02 is Postgres's invalid text representation; the message names the column type and quotes
// the input.
ValueFault cannotRead(ColumnType type, const QString &text)
{
    return {QStringLiteral("22P02"),
            QStringLiteral("invalid input syntax for type %1: \"%2\"").arg(typeName(type), quoted(text))};
}

// 22003 is Postgres's numeric value out of range.
ValueFault outOfRange(ColumnType type, const QString &text)
{
    return {QStringLiteral("22003"),
            QStringLiteral("value \"%1\" is out of range for type %2").arg(quoted(text), typeName(type))};
}

// As the database answers a value of another type than its column's.
ValueFault otherKind(const Column &column, const QJsonValue &value)
{
    // A whole double is called "integer" and a fractional one "numeric". Arrays, objects and
    // anything else are called "jsonb". storeAs never passes null here, because it returns before
    // reaching this.
    QString kind;
    switch (value.type()) {
    case QJsonValue::Double:
        kind = value.toDouble() == std::trunc(value.toDouble()) ? QStringLiteral("integer") : QStringLiteral("numeric");
        break;
    case QJsonValue::Bool:
        kind = QStringLiteral("boolean");
        break;
    case QJsonValue::String:
        kind = QStringLiteral("text");
        break;
    default:
        kind = QStringLiteral("jsonb");
        break;
    }
    return {QStringLiteral("42804"),
            QStringLiteral("column \"%1\" is of type %2 but expression is of type %3")
                .arg(column.name, typeName(column.type), kind)};
}

// Characters as the database counts them (a surrogate pair is one).
qsizetype characters(const QString &text)
{
    // Counts UTF-16 units, then subtracts one for each low surrogate. Example: "a" followed by one
    // emoji is 3 units but 2 characters.
    qsizetype count = text.size();
    for (const QChar c : text)
        count -= c.isLowSurrogate() ? 1 : 0;
    return count;
}

std::optional<ValueFault> boundedText(const Column &column, const QString &text)
{
    // A maxLength of zero or less falls back to kMaxTextLength. The character count can never
    // exceed the unit count, so the cheaper size test runs first and only long text pays for the
    // counting loop.
    const int most = column.maxLength > 0 ? column.maxLength : kMaxTextLength;
    if (text.size() > most && characters(text) > most)
        return ValueFault{QStringLiteral("22001"),
                          QStringLiteral("value too long for type character varying(%1)").arg(most)};
    return std::nullopt;
}

} // namespace

// Checks a value against its column's type and, on success, may rewrite it in place into that
// type's JSON form: "42" becomes 42 for integer columns, "1.5" becomes 1.5 for numeric, "yes"
// becomes true for boolean. On a fault the value is left unchanged. Null and undefined always
// pass, so nullability is not checked here. Text, uuid and timestamp values keep their text
// exactly as given.
std::optional<ValueFault> storeAs(const Column &column, QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    const ColumnType type = column.type;
    switch (type) {
    case ColumnType::Any:
        return std::nullopt;
    case ColumnType::BigInt:
    case ColumnType::Integer: {
        if (value.isString()) {
            bool tooLarge = false;
            const auto number = integerText(value.toString(), type, &tooLarge);
            if (!number)
                return tooLarge ? outOfRange(type, value.toString()) : cannotRead(type, value.toString());
            // A string that parses is replaced by its number, so the stored row holds a JSON
            // number rather than the text.
            value = QJsonValue(*number);
            return std::nullopt;
        }
        if (!value.isDouble())
            return otherKind(column, value);
        const double number = value.toDouble();
        // The limits are 2^63 and 2^31, giving the half-open range [-limit, limit) of two's
        // complement. NaN fails both comparisons and so reports as out of range. Example:
        // 2147483648.0 is out of range for integer, while 2147483647.5 passes the range test and
        // then fails as unreadable.
        const double limit = type == ColumnType::BigInt ? 9223372036854775808.0 : 2147483648.0;
        if (!(number >= -limit && number < limit))
            return outOfRange(type, valueKey(value));
        if (number != std::trunc(number))
            return cannotRead(type, valueKey(value));
        return std::nullopt;
    }
    case ColumnType::Numeric: {
        if (value.isString()) {
            bool ok = false;
            // Surrounding spaces are ignored. A result that does not parse, or that is not finite,
            // reads as a syntax error.
            const double number = value.toString().trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(number))
                return cannotRead(type, value.toString());
            value = QJsonValue(number);
            return std::nullopt;
        }
        return value.isDouble() ? std::nullopt : std::optional(otherKind(column, value));
    }
    case ColumnType::Boolean: {
        if (value.isString()) {
            const auto flag = booleanText(value.toString());
            if (!flag)
                return cannotRead(type, value.toString());
            value = QJsonValue(*flag);
            return std::nullopt;
        }
        return value.isBool() ? std::nullopt : std::optional(otherKind(column, value));
    }
    case ColumnType::Text:
        if (!value.isString())
            return otherKind(column, value);
        return boundedText(column, value.toString());
    case ColumnType::Uuid:
        if (!value.isString())
            return otherKind(column, value);
        return isUuidText(value.toString()) ? std::nullopt : std::optional(cannotRead(type, value.toString()));
    case ColumnType::Timestamp:
        if (!value.isString())
            return otherKind(column, value);
        return timestampMs(value.toString()) ? std::nullopt : std::optional(cannotRead(type, value.toString()));
    case ColumnType::Jsonb: {
        // Any JSON kind is accepted. Its size is the length of its valueKey: the compact JSON for
        // arrays and objects, and the raw text for a string.
        if (valueKey(value).size() > kMaxJsonLength)
            return ValueFault{
                QStringLiteral("22001"),
                QStringLiteral("value too long for type jsonb (at most %1 characters of JSON)").arg(kMaxJsonLength)};
        return std::nullopt;
    }
    case ColumnType::TextArray: {
        // A string is never parsed as a "{a,b}" literal; only a real JSON array is accepted. Null
        // elements are skipped. Every other element must be a string within the column's text
        // limit, and a non-string element quotes the whole array in the message.
        if (value.isString())
            return ValueFault{QStringLiteral("22P02"),
                              QStringLiteral("malformed array literal: \"%1\"").arg(quoted(value.toString()))};
        if (!value.isArray())
            return otherKind(column, value);
        const QJsonArray elements = value.toArray();
        if (elements.size() > kMaxArrayElements)
            return ValueFault{QStringLiteral("22001"),
                              QStringLiteral("an array may hold at most %1 texts").arg(kMaxArrayElements)};
        for (const QJsonValue &element : elements) {
            if (element.isNull())
                continue;
            if (!element.isString())
                return ValueFault{QStringLiteral("22P02"),
                                  QStringLiteral("malformed array literal: %1").arg(quoted(valueKey(value)))};
            if (auto fault = boundedText(column, element.toString()))
                return fault;
        }
        return std::nullopt;
    }
    }
    return std::nullopt;
}

// Null and undefined return a default key, which OrderIndexEntry treats as null and sorts first. A
// string that parses as a timestamp gets the Timestamp kind with its milliseconds, so such strings
// sort by instant rather than by text. Every non-null key also carries its valueKey text for the
// fallback comparison.
SortKey SortKey::of(const QJsonValue &value)
{
    SortKey key;
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return key;
    case QJsonValue::Double:
        key.kind = Kind::Number;
        key.number = value.toDouble();
        break;
    case QJsonValue::Bool:
        key.kind = Kind::Bool;
        key.number = value.toBool() ? 1 : 0;
        break;
    case QJsonValue::String:
        if (const auto ms = timestampMs(value.toString())) {
            key.kind = Kind::Timestamp;
            key.number = double(*ms);
        } else {
            key.kind = Kind::Text;
        }
        break;
    default:
        key.kind = Kind::Other;
        break;
    }
    key.text = valueKey(value);
    return key;
}

// Numbers are compared only when both keys have the same number-like kind. Mixed kinds, text and
// other values compare by valueKey text in case-sensitive UTF-16 order. Example: Number 10 against
// Number 9 gives 1, but Number 10 against the text "9" compares "10" with "9" and gives -1.
int SortKey::compare(const SortKey &other) const
{
    if (kind == other.kind && (kind == Kind::Number || kind == Kind::Bool || kind == Kind::Timestamp))
        return number < other.number ? -1 : (number > other.number ? 1 : 0);
    const int c = text.compare(other.text);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace detail

using detail::SortKey;
using detail::valueKey;

// The rid tie-break makes every entry distinct, so the set keeps all rows that share a value. It
// also lets erase find an exact entry from a key recomputed out of the same row.
bool LocalTables::Data::OrderIndexEntry::operator<(const OrderIndexEntry &other) const
{
    // Nulls first, then by value; equal values keep insertion order.
    if (key.isNull() != other.key.isNull())
        return key.isNull();
    if (!key.isNull()) {
        const int c = key.compare(other.key);
        if (c != 0)
            return c < 0;
    }
    return rid < other.rid;
}

// New keys are appended in the order they are first seen. Columns are never removed here.
void LocalTables::Data::Table::noteColumns(const QJsonObject &row)
{
    for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
        if (!columns.contains(it.key()))
            columns.append(it.key());
    }
}

// Built once and cached in m_constraints; define and unique reset the cache when they change the
// key columns. The primary key comes first, named "<table>_pkey". Each unique set follows, named
// from its columns: table "orders" with a unique set {"user_id", "sku"} gives
// "orders_user_id_sku_key".
const QList<QPair<QString, QStringList>> &LocalTables::Data::Table::constraints() const
{
    if (!m_constraints) {
        QList<QPair<QString, QStringList>> out;
        if (!primaryKey.isEmpty())
            out.append({name + QStringLiteral("_pkey"), primaryKey});
        for (const QStringList &columns : uniques)
            out.append({name + QLatin1Char('_') + columns.join(QLatin1Char('_')) + QStringLiteral("_key"), columns});
        m_constraints = std::move(out);
    }
    return *m_constraints;
}

// Joins each column's valueKey, followed by a 0x1e separator. Example: {"a":1,"b":"x"} over [a, b]
// gives "1", 0x1e, "x", 0x1e. hasNull reports whether any listed column is null or missing.
QString LocalTables::Data::Table::compositeKey(const QStringList &columns, const QJsonObject &row, bool *hasNull)
{
    QString key;
    bool null = false;
    for (const QString &column : columns) {
        const QJsonValue value = row.value(column);
        null = null || value.isNull() || value.isUndefined();
        key += valueKey(value);
        key += QLatin1Char('\x1e');
    }
    if (hasNull)
        *hasNull = null;
    return key;
}

// Built from every row on first request and kept current by index() after that. Each entry points
// at its stored row, so a row must stay where it is for as long as it is indexed.
const std::set<LocalTables::Data::OrderIndexEntry> &LocalTables::Data::Table::orderIndex(const QString &column)
{
    auto it = orderIndexes.find(column);
    if (it == orderIndexes.end()) {
        std::set<OrderIndexEntry> entries;
        for (const auto &[rid, row] : rows)
            entries.insert({SortKey::of(row.value(column)), rid, &row});
        it = orderIndexes.insert(column, std::move(entries));
    }
    return *it;
}

// Maps valueKey to rids. Null and missing values are left out, so looking up a null value finds no
// rows.
const QHash<QString, QList<qint64>> &LocalTables::Data::Table::hashIndex(const QString &column)
{
    auto it = hashIndexes.find(column);
    if (it == hashIndexes.end()) {
        QHash<QString, QList<qint64>> index;
        for (const auto &[rid, row] : rows) {
            const QJsonValue value = row.value(column);
            if (value.isNull() || value.isUndefined())
                continue;
            index[valueKey(value)].append(rid);
        }
        it = hashIndexes.insert(column, std::move(index));
    }
    return *it;
}

// Keyed by constraint name. A row with a null in any of the constraint's columns is left out, so
// such rows never collide.
const QHash<QString, QList<qint64>> &LocalTables::Data::Table::constraintIndex(const QPair<QString, QStringList> &constraint)
{
    auto it = constraintIndexes.find(constraint.first);
    if (it == constraintIndexes.end()) {
        QHash<QString, QList<qint64>> index;
        for (const auto &[rid, row] : rows) {
            bool hasNull = false;
            const QString key = compositeKey(constraint.second, row, &hasNull);
            if (!hasNull)
                index[key].append(rid);
        }
        it = constraintIndexes.insert(constraint.first, std::move(index));
    }
    return *it;
}

// The case-folded strings of a column, held in a vector indexed by rid and sized to nextRid when
// first built. Null comes back for an unknown rid or a non-string value. The pointer is valid only
// until the vector changes, since index() may resize it.
const QString *LocalTables::Data::Table::foldedText(const QString &column, qint64 rid)
{
    auto it = foldedColumns.find(column);
    if (it == foldedColumns.end()) {
        std::vector<std::optional<QString>> texts(static_cast<size_t>(nextRid));
        for (const auto &[id, row] : rows) {
            const QJsonValue value = row.value(column);
            if (value.isString())
                texts[size_t(id)] = detail::caseFolded(value.toString());
        }
        it = foldedColumns.insert(column, std::move(texts));
    }
    if (rid < 0 || size_t(rid) >= it->size() || !(*it)[size_t(rid)])
        return nullptr;
    return &*(*it)[size_t(rid)];
}

// Applies one row's addition or removal to every index already built and to the kinds counters; an
// index not yet built is later built from rows instead. For a removal, the row passed must be
// exactly what was indexed, because order and hash entries are found again by recomputing keys
// from it.
void LocalTables::Data::Table::index(qint64 rid, const QJsonObject &row, bool adding)
{
    for (auto it = foldedColumns.begin(); it != foldedColumns.end(); ++it) {
        // A rid beyond the vector's end grows it, so rows added after the vector was built still
        // get a slot.
        if (size_t(rid) >= it->size())
            it->resize(size_t(rid) + 1);
        const QJsonValue value = row.value(it.key());
        if (adding && value.isString())
            (*it)[size_t(rid)] = detail::caseFolded(value.toString());
        else
            (*it)[size_t(rid)].reset();
    }
    for (auto it = orderIndexes.begin(); it != orderIndexes.end(); ++it) {
        const OrderIndexEntry entry{SortKey::of(row.value(it.key())), rid, &row};
        if (adding)
            it->insert(entry);
        else
            it->erase(entry);
    }
    for (auto it = hashIndexes.begin(); it != hashIndexes.end(); ++it) {
        const QJsonValue value = row.value(it.key());
        if (value.isNull() || value.isUndefined())
            continue;
        const QString key = valueKey(value);
        if (adding) {
            (*it)[key].append(rid);
        } else {
            auto bucket = it->find(key);
            if (bucket != it->end()) {
                bucket->removeOne(rid);
                if (bucket->isEmpty())
                    it->erase(bucket);
            }
        }
    }
    // Only the constraint's name is stored with its index, so the column list is looked up again
    // in constraints() each time.
    for (auto it = constraintIndexes.begin(); it != constraintIndexes.end(); ++it) {
        QStringList columns;
        for (const auto &constraint : constraints()) {
            if (constraint.first == it.key())
                columns = constraint.second;
        }
        bool hasNull = false;
        const QString key = compositeKey(columns, row, &hasNull);
        if (hasNull)
            continue;
        if (adding) {
            (*it)[key].append(rid);
        } else {
            auto bucket = it->find(key);
            if (bucket != it->end()) {
                bucket->removeOne(rid);
                if (bucket->isEmpty())
                    it->erase(bucket);
            }
        }
    }
    // Counts, per column, how many current values are numbers, timestamp-like strings, other
    // strings, or anything else. Booleans, arrays and objects count as others, and nulls are not
    // counted. A removal subtracts exactly what the addition added.
    for (auto value = row.constBegin(); value != row.constEnd(); ++value) {
        const int step = adding ? 1 : -1;
        Kinds &k = kinds[value.key()];
        switch (value->type()) {
        case QJsonValue::Double: k.numbers += step; break;
        case QJsonValue::String:
            if (detail::timestampMs(value->toString()))
                k.timestamps += step;
            else
                k.texts += step;
            break;
        case QJsonValue::Null:
        case QJsonValue::Undefined: break;
        default: k.others += step; break;
        }
    }
}

// A rid of zero or less takes the next free one. An explicit rid, used when rows are loaded back,
// pushes nextRid past it. Example: with nextRid 5, add with rid 9 stores the row at 9 and sets
// nextRid to 10, and the next automatic rid is then 10. Nothing is written to the store here.
qint64 LocalTables::Data::Table::add(const QJsonObject &row, qint64 rid)
{
    if (rid <= 0)
        rid = nextRid;
    nextRid = qMax(nextRid, rid + 1);
    const QJsonObject &stored = rows[rid] = row;
    index(rid, stored, true);
    return rid;
}

// An unknown rid is ignored. The old content is unindexed before it is overwritten in place, so
// the entries that point at the stored row are recomputed against the new content.
void LocalTables::Data::Table::replace(qint64 rid, const QJsonObject &row)
{
    auto it = rows.find(rid);
    if (it == rows.end())
        return;
    index(rid, it->second, false);
    it->second = row;
    index(rid, it->second, true);
}

// The row is unindexed while it still exists, because order entries are found through its content.
void LocalTables::Data::Table::erase(qint64 rid)
{
    auto it = rows.find(rid);
    if (it == rows.end())
        return;
    index(rid, it->second, false);
    rows.erase(it);
}

// Built indexes and counters are dropped rather than emptied, and rebuild on their next request.
// nextRid and the id sequence are left as they are.
void LocalTables::Data::Table::clearRows()
{
    rows.clear();
    orderIndexes.clear();
    hashIndexes.clear();
    constraintIndexes.clear();
    kinds.clear();
    foldedColumns.clear();
}

LocalTables::Data::Table *LocalTables::Data::table(const QString &name)
{
    auto it = tables.find(name);
    return it == tables.end() ? nullptr : &*it;
}

const LocalTables::Data::Table *LocalTables::Data::table(const QString &name) const
{
    auto it = tables.constFind(name);
    return it == tables.constEnd() ? nullptr : &*it;
}

// A table first named anywhere gets an implicit "id" primary key and column; define can replace
// both later.
LocalTables::Data::Table &LocalTables::Data::ensure(const QString &name)
{
    auto it = tables.find(name);
    if (it == tables.end()) {
        Table table;
        table.name = name;
        table.primaryKey = {QStringLiteral("id")};
        table.columns = table.primaryKey;
        table.implicitId = true;
        it = tables.insert(name, table);
    }
    return *it;
}

// Only a table keyed by "id" alone, with no default for "id", draws ids from its sequence.
bool LocalTables::Data::sequenced(const Table &table)
{
    return table.primaryKey == QStringList{QStringLiteral("id")} && !table.defaults.contains(QStringLiteral("id"));
}

// Each default function runs once per call for every column the caller did not give. A sequenced
// table without a given id takes ++sequence, and the new value is stored before the row is
// checked, so a rejected row still uses its number. With seed, a given whole id above the sequence
// and below 9e15 moves the sequence up. Example: sequence 4, a seeded insert with id 10 sets it to
// 10, and the next insert without an id gets 11.
QJsonObject LocalTables::Data::withDefaults(Table &table, QJsonObject row, const QSet<QString> &given, bool seed)
{
    for (auto it = table.defaults.constBegin(); it != table.defaults.constEnd(); ++it) {
        if (!given.contains(it.key()))
            row.insert(it.key(), it.value()());
    }
    if (!sequenced(table))
        return row;
    if (!given.contains(QStringLiteral("id"))) {
        row.insert(QStringLiteral("id"), ++table.sequence);
        saveSequence(table);
    } else if (seed) {
        // Only whole ids a double holds exactly: the sequence counts on from them.
        const double id = row.value(QStringLiteral("id")).toDouble(0);
        if (id > double(table.sequence) && id < 9e15 && id == std::trunc(id)) {
            table.sequence = qint64(id);
            saveSequence(table);
        }
    }
    return row;
}

// Expects the row to be in the table already. Its own rid is then in the constraint index, whether
// the index was kept by index() or built fresh from rows, so more than one rid under its key means
// a duplicate. The first broken constraint is returned, with the primary key checked first.
std::optional<QPair<QString, QStringList>> LocalTables::Data::violation(Table &table, qint64 rid)
{
    const auto found = table.rows.find(rid);
    if (found == table.rows.end())
        return std::nullopt;
    for (const auto &constraint : table.constraints()) {
        bool hasNull = false;
        const QString key = Table::compositeKey(constraint.second, found->second, &hasNull);
        if (hasNull)
            continue;   // NULLs never collide in a unique constraint
        if (table.constraintIndex(constraint).value(key).size() > 1)
            return constraint;
    }
    return std::nullopt;
}

// Applies no defaults and checks no constraints or types; it adds the row, notes its columns and
// mirrors it to the store when one is attached.
qint64 LocalTables::Data::insertRow(Table &table, const QJsonObject &row)
{
    const qint64 rid = table.add(row);
    table.noteColumns(row);
    if (store)
        store->putRow(table.name, rid, row);
    return rid;
}

// Replaces the row in memory, notes any new columns, and writes the full new row to the store when
// one is attached.
void LocalTables::Data::updateRow(Table &table, qint64 rid, const QJsonObject &row)
{
    table.replace(rid, row);
    table.noteColumns(row);
    if (store)
        store->putRow(table.name, rid, row);
}

// Removes the row from memory and its indexes, then from the store when one is attached.
void LocalTables::Data::deleteRow(Table &table, qint64 rid)
{
    table.erase(rid);
    if (store)
        store->removeRow(table.name, rid);
}

// The sequence is kept as a "sequence" record under the table's name, holding {"value": n}.
void LocalTables::Data::saveSequence(const Table &table)
{
    if (store)
        store->putRecord(QStringLiteral("sequence"), table.name, QJsonObject{{QStringLiteral("value"), table.sequence}});
}

// statementDepth counts open statements, and only the outermost end runs the hooks. A hook that
// opens its own Statement nests one level deeper, and its end just decrements. The loop rereads
// the size each time, so hooks added while it runs are called too.
void LocalTables::Data::endStatement()
{
    if (statementDepth > 1) {
        --statementDepth;
        return;
    }
    // Still open while the hooks run: their own writes join this statement instead of ending one.
    for (qsizetype i = 0; i < statementHooks.size(); ++i)
        statementHooks[i]();
    --statementDepth;
}

// The Statement scope makes write hooks that write themselves join this change rather than ending
// a statement of their own.
void LocalTables::Data::emitChange(const QString &table, const QString &type, const QJsonObject &record,
                                   const QJsonObject &oldRecord)
{
    const detail::Statement statement(*this);
    // Subscribers hear of a change only once it is kept.
    if (store) {
        // The lambda holds copies of the records, so the signal still carries them after this call
        // returns. The write hooks below are not deferred; they run at once.
        store->afterCommit([owner = owner, table, type, record, oldRecord] {
            emit owner->changed(QStringLiteral("public"), table, type, record, oldRecord);
        });
    } else {
        emit owner->changed(QStringLiteral("public"), table, type, record, oldRecord);
    }
    for (const WriteHook &hook : std::as_const(writeHooks))
        hook(table, type, record, oldRecord);
}

// Only columns declared with a type are checked; other keys pass as they are. A rewritten value is
// stored back only when it differs. Checking stops at the first fault, and rewrites made to
// earlier columns stay in the row.
std::optional<detail::ValueFault> LocalTables::Data::checkValues(const Table &table, QJsonObject &row) const
{
    if (table.typed.isEmpty())
        return std::nullopt;
    for (auto it = row.begin(); it != row.end(); ++it) {
        const auto column = table.typed.constFind(it.key());
        if (column == table.typed.constEnd())
            continue;
        QJsonValue value = it.value();
        if (auto fault = detail::storeAs(*column, value))
            return fault;
        if (value != it.value())
            it.value() = value;
    }
    return std::nullopt;
}

// An empty userId leaves the caller anonymous with no profiles. Otherwise the "profiles" rows
// whose user_id matches, through valueKey, contribute the keys of their string ids. This builds
// the hash index on user_id the first time it runs.
detail::Caller LocalTables::Data::caller(const QString &userId)
{
    detail::Caller who;
    who.userId = userId;
    if (userId.isEmpty())
        return who;
    if (Table *profiles = table(QStringLiteral("profiles")); profiles && profiles->hasColumn(QStringLiteral("user_id"))) {
        for (qint64 rid : profiles->hashIndex(QStringLiteral("user_id")).value(valueKey(userId))) {
            const QJsonValue id = profiles->rows.at(rid).value(QStringLiteral("id"));
            if (id.isString())
                who.profileIds.insert(valueKey(id));
        }
    }
    return who;
}

// With a parent table, the owner column holds the parent's key, which must be a single column. The
// first parent row found under that value decides ownership, and the check recurses up through it.
// Without one, a string owner value is compared either with the caller's user id or with the
// caller's profile ids, depending on the rule. A non-string owner never owns.
bool LocalTables::Data::owns(const Table &table, const QJsonObject &row, const detail::Caller &caller) const
{
    if (!table.access.enabled || caller.service)
        return true;
    if (caller.userId.isEmpty() || table.access.ownerColumn.isEmpty())
        return false;
    if (!table.access.parentTable.isEmpty()) {
        Table *parent = const_cast<Data *>(this)->table(table.access.parentTable);
        if (!parent || parent->primaryKey.size() != 1)
            return false;
        const QList<qint64> rids = parent->hashIndex(parent->primaryKey.first()).value(valueKey(row.value(table.access.ownerColumn)));
        return !rids.isEmpty() && owns(*parent, parent->rows.at(rids.first()), caller);
    }
    const QJsonValue owner = row.value(table.access.ownerColumn);
    if (!owner.isString())
        return false;
    return table.access.owner == AccessRule::Owner::AuthUser ? valueKey(owner) == valueKey(caller.userId)
                                                             : caller.profileIds.contains(valueKey(owner));
}

// For PublicOrOwner, an empty publicValue means the flag column must be boolean true; otherwise
// its text must equal publicValue. For Parent, a row is readable exactly when the first parent row
// found for its owner column is readable.
bool LocalTables::Data::canRead(const Table &table, const QJsonObject &row, const detail::Caller &caller) const
{
    if (!table.access.enabled || caller.service)
        return true;
    switch (table.access.read) {
    case AccessRule::Read::All:
        return true;
    case AccessRule::Read::PublicOrOwner: {
        const QJsonValue flag = row.value(table.access.publicColumn);
        if (table.access.publicValue.isEmpty() ? flag.toBool(false) : flag.toString() == table.access.publicValue)
            return true;
        return owns(table, row, caller);
    }
    case AccessRule::Read::Owner:
        return owns(table, row, caller);
    case AccessRule::Read::Parent: {
        const Table *parent = this->table(table.access.parentTable);
        if (!parent || parent->primaryKey.size() != 1)
            return false;
        const QList<qint64> rids = const_cast<Table *>(parent)->hashIndex(parent->primaryKey.first())
                                       .value(detail::valueKey(row.value(table.access.ownerColumn)));
        return !rids.isEmpty() && canRead(*parent, parent->rows.at(rids.first()), caller);
    }
    }
    return false;
}

// A write needs both clientWrites on the rule and ownership of the row as given.
bool LocalTables::Data::mayWrite(const Table &table, const QJsonObject &row, const detail::Caller &caller) const
{
    if (!table.access.enabled || caller.service)
        return true;
    return table.access.clientWrites && owns(table, row, caller);
}

// A check made before any row is known: a signed-in caller, an owner column on the rule, and
// client writes allowed.
bool LocalTables::Data::canWriteAny(const Table &table, const detail::Caller &caller) const
{
    if (!table.access.enabled || caller.service)
        return true;
    return !caller.userId.isEmpty() && !table.access.ownerColumn.isEmpty() && table.access.clientWrites;
}

// Data keeps this object as its owner so that it can emit changed.
LocalTables::LocalTables(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Data>(this))
{
}

LocalTables::~LocalTables() = default;

// The implicit "id" column name is dropped only while the table is still empty and the new key is
// something else. Every key column is then made sure to be listed.
void LocalTables::define(const QString &table, const QStringList &primaryKey)
{
    Data::Table &t = d->ensure(table);
    if (t.implicitId && primaryKey != QStringList{QStringLiteral("id")} && t.rows.empty())
        t.columns.removeAll(QStringLiteral("id"));   // no phantom "id" on tables keyed by another column
    t.implicitId = false;
    t.primaryKey = primaryKey;
    t.m_constraints.reset();
    for (const QString &column : primaryKey) {
        if (!t.columns.contains(column))
            t.columns.append(column);
    }
}

// Both tables are created if needed. The key is only recorded here.
void LocalTables::foreignKey(const QString &constraintName, const QString &table, const QString &column,
                             const QString &refTable, const QString &refColumn)
{
    d->ensure(table);
    d->ensure(refTable);
    d->foreignKeys.append({constraintName, table, column, refTable, refColumn});
}

// Constraint indexes are dropped so that they rebuild under the new set of constraints.
void LocalTables::unique(const QString &table, const QStringList &columns)
{
    Data::Table &t = d->ensure(table);
    t.uniques.append(columns);
    t.m_constraints.reset();
    t.constraintIndexes.clear();
}

// Marks the table strict and appends any new names, keeping existing columns and their order.
void LocalTables::defineColumns(const QString &table, const QStringList &columns)
{
    Data::Table &t = d->ensure(table);
    t.strict = true;
    for (const QString &column : columns) {
        if (!t.columns.contains(column))
            t.columns.append(column);
    }
}

// Columns of type Any are not entered in typed, so checkValues lets them through unchecked.
void LocalTables::defineColumns(const QString &table, const QList<Column> &columns)
{
    QStringList names;
    for (const Column &column : columns)
        names.append(column.name);
    defineColumns(table, names);
    Data::Table &t = d->ensure(table);
    for (const Column &column : columns) {
        if (column.type != ColumnType::Any)
            t.typed.insert(column.name, column);
    }
}

// The function is called afresh for each insert that omits the column.
void LocalTables::setColumnDefault(const QString &table, const QString &column, std::function<QJsonValue()> value)
{
    Data::Table &t = d->ensure(table);
    t.defaults.insert(column, std::move(value));
    if (!t.columns.contains(column))
        t.columns.append(column);
}

// enabled is forced on, so any rule set here applies to non-service callers.
void LocalTables::setAccessRule(const QString &table, AccessRule rule)
{
    rule.enabled = true;
    d->ensure(table).access = rule;
}

// Here the row is added first and checked afterwards. On a conflict it is erased again with a
// warning: nothing reaches the store and no change is emitted, although an id already drawn from
// the sequence stays used. Types and access are not checked on this path.
void LocalTables::insert(const QString &table, const QJsonObject &row)
{
    const detail::Statement statement(*d);
    Data::Table &t = d->ensure(table);
    QSet<QString> given;
    for (auto it = row.constBegin(); it != row.constEnd(); ++it)
        given.insert(it.key());
    const QJsonObject full = d->withDefaults(t, row, given, true);
    const qint64 rid = t.add(full);
    if (const auto broken = d->violation(t, rid)) {
        t.erase(rid);
        qWarning().noquote() << "localbackend: row for" << table << "breaks" << broken->first << "and was not inserted";
        return;
    }
    t.noteColumns(full);
    if (d->store)
        d->store->putRow(t.name, rid, full);
    d->emitChange(table, QStringLiteral("INSERT"), full, {});
}

// One Statement covers all rows, so statement hooks run once at the end. An entry that is not an
// object becomes an empty object, and therefore a row of defaults only.
void LocalTables::insert(const QString &table, const QJsonArray &rows)
{
    const detail::Statement statement(*d);
    for (const QJsonValue &row : rows)
        insert(table, row.toObject());
}

// Rows are matched by valueKey through the hash index, so a null value matches none. The rid list
// is copied first because updateRow changes that index. No constraint or type checks run. The
// count returned is the number of rows matched.
int LocalTables::update(const QString &table, const QString &column, const QJsonValue &value, const QJsonObject &patch)
{
    const detail::Statement statement(*d);
    Data::Table *t = d->table(table);
    if (!t)
        return 0;
    const QList<qint64> rids = t->hashIndex(column).value(valueKey(value));
    for (qint64 rid : rids) {
        const QJsonObject old = t->rows.at(rid);
        QJsonObject updated = old;
        for (auto it = patch.constBegin(); it != patch.constEnd(); ++it)
            updated.insert(it.key(), it.value());
        d->updateRow(*t, rid, updated);
        d->emitChange(table, QStringLiteral("UPDATE"), updated, old);
    }
    return int(rids.size());
}

// The rid list is copied first. Because write hooks run during each deletion, the table and the
// row are looked up again every time, and rows already gone are skipped. The count returned is the
// number actually removed.
int LocalTables::remove(const QString &table, const QString &column, const QJsonValue &value)
{
    const detail::Statement statement(*d);
    Data::Table *t = d->table(table);
    if (!t)
        return 0;
    const QList<qint64> rids = t->hashIndex(column).value(valueKey(value));
    int removed = 0;
    for (qint64 rid : rids) {
        // A listener of an earlier deletion may have changed the table already.
        t = d->table(table);
        const auto found = t ? t->rows.find(rid) : decltype(t->rows.end())();
        if (!t || found == t->rows.end())
            continue;
        const QJsonObject old = found->second;
        d->deleteRow(*t, rid);
        ++removed;
        d->emitChange(table, QStringLiteral("DELETE"), {}, old);
    }
    return removed;
}

// Copies every row in the table's row order; an unknown table gives an empty array.
QJsonArray LocalTables::rows(const QString &table) const
{
    QJsonArray out;
    if (const Data::Table *t = d->table(table)) {
        for (const auto &[rid, row] : t->rows)
            out.append(row);
    }
    return out;
}

// Emits no change, opens no Statement and leaves the id sequence as it is; an unknown table is
// ignored.
void LocalTables::clear(const QString &table)
{
    if (Data::Table *t = d->table(table)) {
        t->clearRows();
        if (d->store)
            d->store->clearRows(table);
    }
}

} // namespace kestro::localbackend
