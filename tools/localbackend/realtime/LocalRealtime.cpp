#include "localbackend/realtime/LocalRealtime.h"

#include "localbackend/LocalBackend.h"
#include "localbackend/realtime/LocalRealtimeServer.h"

#include <QTcpSocket>

namespace kestro::localbackend {

LocalRealtimeServer &attachRealtime(LocalBackend &backend)
{
    if (auto *existing = backend.findChild<LocalRealtimeServer *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    auto *server = new LocalRealtimeServer(&backend);
    server->setPublishableKey(backend.publishableKey());
    backend.setRealtimeHandler([server](QTcpSocket *socket) { server->handleConnection(socket); });
    QObject::connect(&backend.tables(), &LocalTables::changed, server, &LocalRealtimeServer::deliverChange);
    // A join carries the caller's access token, or the publishable key when signed out; any other
    // token must be one this backend issued and that has not expired.
    LocalBackend *owner = &backend;
    server->setJoinHandler([owner](const QString &, const QJsonObject &payload) -> std::optional<QString> {
        const QString token = payload.value(QStringLiteral("access_token")).toString();
        if (token.isEmpty() || token == owner->publishableKey() || owner->userForAccessToken(token))
            return std::nullopt;
        return QStringLiteral("InvalidJWTToken: the access token is invalid or has expired");
    });
    return *server;
}

} // namespace kestro::localbackend
