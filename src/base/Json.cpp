/*
 * Reads backend replies into Qt JSON types and writes values back. Parsing goes through one helper
 * that turns any syntax error into DecodeError. The convert overloads report a type mismatch by
 * returning false, and the header's required, optional and element templates turn that into
 * DecodeError through failKey. The toJson overloads mirror convert for writing.
 */
#include "base/Json.h"

#include "base/IsoDate.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace kestro::json {

namespace {

QJsonDocument parseDocument(const QByteArray &bytes)
{
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(QStringLiteral("invalid JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    return document;
}

} // namespace

QJsonObject parseObject(const QByteArray &bytes)
{
    const auto document = parseDocument(bytes);
    if (!document.isObject())
        throw DecodeError(QStringLiteral("expected a JSON object"));
    return document.object();
}

QList<QJsonObject> objects(const QJsonArray &rows, const QString &table)
{
    QList<QJsonObject> out;
    out.reserve(rows.size());
    for (const QJsonValue &row : rows) {
        // One bad row fails the whole list rather than being skipped.
        if (!row.isObject())
            throw DecodeError(QStringLiteral("a row of \"%1\" is not a JSON object").arg(table));
        out.append(row.toObject());
    }
    return out;
}

qint64 embeddedCount(const QJsonObject &row, const QString &key)
{
    // For {"album_tracks": [{"count": 12}]} this gives 12. A first element that is not an object,
    // or that lacks an integer count, throws.
    const auto counts = optional<QJsonArray>(row, key);
    if (!counts || counts->isEmpty())
        return 0;
    return required<qint64>(element<QJsonObject>(counts->first(), key), QStringLiteral("count"));
}

QJsonArray parseArray(const QByteArray &bytes)
{
    const auto document = parseDocument(bytes);
    if (!document.isArray())
        throw DecodeError(QStringLiteral("expected a JSON array"));
    return document.array();
}

QJsonValue parseValue(const QByteArray &bytes)
{
    // Wrapping lets scalars ("null", "42", "\"text\"") parse as well as objects and arrays.
    const auto document = parseDocument(QByteArray("[") + bytes + QByteArray("]"));
    // An empty reply becomes "[]" and "1,2" becomes "[1,2]", and the size check rejects both.
    const auto array = document.array();
    if (array.size() != 1)
        throw DecodeError(QStringLiteral("expected one JSON value"));
    return array.first();
}

void failKey(const QString &key, const char *problem)
{
    // Builds messages such as: key "id" is missing. Being noreturn lets the templates go on
    // without a return after it.
    throw DecodeError(QStringLiteral("key \"%1\" %2").arg(key, QLatin1String(problem)));
}

bool convert(const QJsonValue &value, QString &out)
{
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool convert(const QJsonValue &value, bool &out)
{
    if (!value.isBool())
        return false;
    out = value.toBool();
    return true;
}

bool convert(const QJsonValue &value, qint64 &out)
{
    if (!value.isDouble())
        return false;
    // Integers beyond 2^53 keep their exact value only through toInteger.
    constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
    const qint64 integer = value.toInteger(sentinel);
    // toInteger yields the sentinel for 1.5 or an out-of-range number. A real -2^63 also yields
    // it, so comparing the double accepts that value alone.
    if (integer == sentinel && value.toDouble() != static_cast<double>(sentinel))
        return false;
    out = integer;
    return true;
}

bool convert(const QJsonValue &value, int &out)
{
    qint64 wide = 0;
    // 3000000000 passes the 64-bit read but is outside int's range, so it is rejected instead of
    // wrapping.
    if (!convert(value, wide) || wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(wide);
    return true;
}

bool convert(const QJsonValue &value, double &out)
{
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return true;
}

bool convert(const QJsonValue &value, QDateTime &out)
{
    if (!value.isString())
        return false;
    // Only text parseIsoDate accepts, which must carry a time zone; the stored value is UTC.
    const auto parsed = parseIsoDate(value.toString());
    if (!parsed)
        return false;
    out = *parsed;
    return true;
}

bool convert(const QJsonValue &value, QUuid &out)
{
    if (!value.isString())
        return false;
    // Text QUuid cannot parse gives a null id and is rejected.
    const QUuid id(value.toString());
    if (id.isNull())
        return false;
    out = id;
    return true;
}

bool convert(const QJsonValue &value, QJsonObject &out)
{
    if (!value.isObject())
        return false;
    out = value.toObject();
    return true;
}

bool convert(const QJsonValue &value, QJsonArray &out)
{
    if (!value.isArray())
        return false;
    out = value.toArray();
    return true;
}

bool convert(const QJsonValue &value, QJsonValue &out)
{
    // The templates reject null before calling, so a required QJsonValue is never null.
    out = value;
    return true;
}

QJsonValue toJson(const QString &value) { return value; }
QJsonValue toJson(bool value) { return value; }
QJsonValue toJson(int value) { return value; }
QJsonValue toJson(qint64 value) { return QJsonValue(value); }
// NaN and infinities have no JSON form and are written as null.
QJsonValue toJson(double value) { return std::isfinite(value) ? QJsonValue(value) : QJsonValue(); }
// Written without milliseconds, as formatIsoDate does.
QJsonValue toJson(const QDateTime &value) { return formatIsoDate(value); }
QJsonValue toJson(const QUuid &value) { return value.toString(QUuid::WithoutBraces); }
QJsonValue toJson(const QJsonObject &value) { return value; }
QJsonValue toJson(const QJsonArray &value) { return value; }
QJsonValue toJson(const QJsonValue &value) { return value; }

} // namespace kestro::json
