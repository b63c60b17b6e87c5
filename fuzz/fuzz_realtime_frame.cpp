// The realtime socket's frame decoder and the presence state it feeds: any text a server (or
// something in between) sends must decode to a frame or to nothing, and presence must merge it
// without breaking its own rules.

#include "FuzzInput.h"
#include "backend/realtime/RealtimeMessage.h"
#include "backend/realtime/RealtimePresence.h"

#include <QJsonDocument>

using namespace kestro::backend;
using kestro::fuzz::FuzzInput;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<RealtimeMessage> message = RealtimeMessage::decode(text);
    if (message) {
        // What decodes encodes back to a frame that decodes to the same message.
        const std::optional<RealtimeMessage> again = RealtimeMessage::decode(message->encode());
        FUZZ_CHECK(again.has_value(), QString::fromUtf8(message->encode()));
        FUZZ_CHECK(again->joinRef == message->joinRef && again->ref == message->ref && again->topic == message->topic
                       && again->event == message->event && again->payload == message->payload,
                   QString::fromUtf8(message->encode()));

        // Presence takes the payload as a state and as a diff, in either order.
        RealtimePresence presence;
        presence.beginJoin();
        presence.applyDiff(message->payload);
        const auto update = presence.applyState(message->payload);
        FUZZ_CHECK(update.synced, QString());
        presence.applyDiff(message->payload);
        for (auto it = presence.state().cbegin(); it != presence.state().cend(); ++it)
            FUZZ_CHECK(!it.value().isEmpty(), it.key());   // a key without metas is removed
        presence.clear();
        FUZZ_CHECK(presence.state().isEmpty(), QString());
    }

    // The same bytes read as a presence payload of their own.
    FuzzInput input(data, size);
    const QJsonObject object = QJsonDocument::fromJson(input.rest()).object();
    RealtimePresence presence;
    presence.applyState(object);
    presence.applyDiff(object);
    presence.applyDiff(QJsonObject{{QStringLiteral("leaves"), object}});
    return 0;
}
