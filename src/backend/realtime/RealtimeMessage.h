#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kestro::backend {

// One Phoenix v2 frame: the JSON array [join_ref, ref, topic, event, payload].
// A null QString stands for JSON null.
struct RealtimeMessage {
    QString joinRef;
    QString ref;
    QString topic;
    QString event;
    QJsonObject payload;

    QByteArray encode() const;
    // None when the text is not a five-element array with a topic, an event and an object payload.
    static std::optional<RealtimeMessage> decode(const QByteArray &text);
};

} // namespace kestro::backend
