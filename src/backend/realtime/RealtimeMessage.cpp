/*
 * Converts one Phoenix frame to and from compact JSON text. encode writes the five-element array,
 * with unset refs as JSON null. decode checks the frame's shape before filling a message, and
 * returns none for anything malformed.
 */
#include "backend/realtime/RealtimeMessage.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kestro::backend {

namespace {
QJsonValue nullable(const QString &text)
{
    // A null QString becomes JSON null, not a JSON string, so an unset join ref is sent as null.
    return text.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Refs are strings on the wire, but a number is tolerated rather than dropping the frame.
QString refText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toInteger());
    return QString();
}
} // namespace

QByteArray RealtimeMessage::encode() const
{
    const QJsonArray frame{nullable(joinRef), nullable(ref), topic, event, payload};
    return QJsonDocument(frame).toJson(QJsonDocument::Compact);
}

std::optional<RealtimeMessage> RealtimeMessage::decode(const QByteArray &text)
{
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const auto frame = document.array();
    if (frame.size() != 5 || !frame.at(2).isString() || !frame.at(3).isString())
        return std::nullopt;
    if (!frame.at(4).isObject() && !frame.at(4).isNull())
        return std::nullopt;
    RealtimeMessage message;
    message.joinRef = refText(frame.at(0));
    message.ref = refText(frame.at(1));
    message.topic = frame.at(2).toString();
    message.event = frame.at(3).toString();
    // A null payload passed the check above; toObject turns it into an empty object.
    message.payload = frame.at(4).toObject();
    return message;
}

} // namespace kestro::backend
