#pragma once

#include "base/Errors.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestro::json {

// Strict reading of backend replies. A required key that is missing, null or of another type
// fails the whole reply with DecodeError; an optional key that is missing or null is none, and
// one of another type is still an error. Supported value types: QString, bool, int, qint64,
// double, QDateTime (ISO 8601 text), QUuid (text), QJsonObject, QJsonArray, QJsonValue.

QJsonObject parseObject(const QByteArray &bytes);
QJsonArray parseArray(const QByteArray &bytes);
QJsonValue parseValue(const QByteArray &bytes);

// Converts one value; returns false when its type does not fit.
bool convert(const QJsonValue &value, QString &out);
bool convert(const QJsonValue &value, bool &out);
bool convert(const QJsonValue &value, int &out);
bool convert(const QJsonValue &value, qint64 &out);
bool convert(const QJsonValue &value, double &out);
bool convert(const QJsonValue &value, QDateTime &out);
bool convert(const QJsonValue &value, QUuid &out);
bool convert(const QJsonValue &value, QJsonObject &out);
bool convert(const QJsonValue &value, QJsonArray &out);
bool convert(const QJsonValue &value, QJsonValue &out);

[[noreturn]] void failKey(const QString &key, const char *problem);

template <typename T>
T required(const QJsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        failKey(key, "is missing");
    if (it->isNull() || it->isUndefined())
        failKey(key, "is null");
    T out{};
    if (!convert(*it, out))
        failKey(key, "has the wrong type");
    return out;
}

template <typename T>
std::optional<T> optional(const QJsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull() || it->isUndefined())
        return std::nullopt;
    T out{};
    if (!convert(*it, out))
        failKey(key, "has the wrong type");
    return out;
}

// The rows of a reply as objects; a row that is not an object fails the reply (DecodeError
// naming `table`).
QList<QJsonObject> objects(const QJsonArray &rows, const QString &table);

// The count of an embedded aggregate such as "album_tracks(count)" under `key` of `row`
// ([{"count": n}]): the first element's count; 0 when the embed is missing, null or empty.
qint64 embeddedCount(const QJsonObject &row, const QString &key);

// Reads an element of an array strictly.
template <typename T>
T element(const QJsonValue &value, const QString &what)
{
    T out{};
    if (value.isNull() || value.isUndefined() || !convert(value, out))
        failKey(what, "has the wrong type");
    return out;
}

// Writing: optionals that are absent are left out, never written as null.
QJsonValue toJson(const QString &value);
QJsonValue toJson(bool value);
QJsonValue toJson(int value);
QJsonValue toJson(qint64 value);
QJsonValue toJson(double value);
QJsonValue toJson(const QDateTime &value);
// Lower case, without braces.
QJsonValue toJson(const QUuid &value);
QJsonValue toJson(const QJsonObject &value);
QJsonValue toJson(const QJsonArray &value);
QJsonValue toJson(const QJsonValue &value);

template <typename T>
void put(QJsonObject &object, const QString &key, const T &value)
{
    object.insert(key, toJson(value));
}

template <typename T>
void putOptional(QJsonObject &object, const QString &key, const std::optional<T> &value)
{
    if (value)
        object.insert(key, toJson(*value));
}

} // namespace kestro::json
