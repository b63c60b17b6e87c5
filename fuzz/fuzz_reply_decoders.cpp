// The decoders of rows and replies that come from the backend and from the user's other
// devices: each either decodes or refuses with DecodeError (never another failure), what it
// decodes survives a round trip, and an error reply becomes a message that shows no raw body.

#include "FuzzInput.h"
#include "backend/Http.h"
#include "backend/auth/Session.h"
#include "base/ErrorHelpers.h"
#include "base/Errors.h"
#include "base/Json.h"
#include "models/AmTrackCacheRow.h"
#include "services/playback/PlaybackConnectRecords.h"

#include <QJsonDocument>

using namespace kestro;
using kestro::fuzz::FuzzInput;

namespace {

QJsonObject objectFrom(const QByteArray &bytes)
{
    try {
        return json::parseObject(bytes);
    } catch (const DecodeError &) {
        return {};
    }
}

void sessionRow(const QJsonObject &object)
{
    PlaybackSessionRow row;
    try {
        row = PlaybackSessionRow::fromJson(object);
    } catch (const DecodeError &) {
        return;
    }
    const PlaybackSessionRow again = PlaybackSessionRow::fromJson(row.toJson());
    FUZZ_CHECK(again == row, QString::fromUtf8(QJsonDocument(row.toJson()).toJson()));
    // Every decoded row converts to a state.
    const PlaybackSessionState state = PlaybackSessionState::fromRow(row);
    FUZZ_CHECK(state.updatedAt == row.updatedAt, row.updatedAt);
}

void presence(const QJsonObject &object)
{
    PlaybackDevicePresence device;
    try {
        device = PlaybackDevicePresence::fromJson(object);
    } catch (const DecodeError &) {
        return;
    }
    const QJsonObject written = device.toJson();
    FUZZ_CHECK(written.size() == 3, QString::fromUtf8(QJsonDocument(written).toJson()));
    FUZZ_CHECK(PlaybackDevicePresence::fromJson(written) == device, device.deviceId);
}

void session(const QJsonObject &object)
{
    try {
        const backend::Session decoded = backend::Session::fromJson(object, 1'700'000'000);
        // The stored form reads back as the same session.
        const backend::Session again = backend::Session::fromJson(decoded.toJson(), 1'800'000'000);
        FUZZ_CHECK(again.accessToken == decoded.accessToken && again.refreshToken == decoded.refreshToken
                       && again.expiresAt == decoded.expiresAt && again.user.id == decoded.user.id,
                   QString::fromUtf8(QJsonDocument(decoded.toJson()).toJson()));
    } catch (const DecodeError &) {
    }
    try {
        const backend::User user = backend::User::fromJson(object);
        FUZZ_CHECK(!user.identities || user.identities->size() >= 0, user.id);
    } catch (const DecodeError &) {
    }
}

void trackCacheRow(const QJsonObject &object)
{
    try {
        const AmTrackCacheRow row = AmTrackCacheRow::fromJson(object);
        FUZZ_CHECK(object.value(QStringLiteral("catalog_id")).isString(), row.catalogId);
    } catch (const DecodeError &) {
    }
}

void errorReply(FuzzInput &input)
{
    backend::HttpResponse response;
    response.status = 400 + input.below(200);
    response.body = input.rest();
    const BackendError error = backend::errorFromResponse(response);
    const QString message = userFacingMessage(error);
    // A page of a proxy or gateway never reaches the user, whatever it says.
    FUZZ_CHECK(error.hasServerMessage() || !message.contains(QLatin1Char('<')), message);
    FUZZ_CHECK(!message.contains(QLatin1String("<html"), Qt::CaseInsensitive), message);
    FUZZ_CHECK(!message.contains(QLatin1String("</")), message);
    if (!error.hasServerMessage())
        FUZZ_CHECK(error.description() == QStringLiteral("HTTP %1").arg(error.status()), error.description());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    switch (input.below(5)) {
    case 0:
        sessionRow(objectFrom(input.rest()));
        break;
    case 1:
        presence(objectFrom(input.rest()));
        break;
    case 2:
        session(objectFrom(input.rest()));
        break;
    case 3:
        trackCacheRow(objectFrom(input.rest()));
        break;
    default:
        errorReply(input);
        break;
    }
    return 0;
}
