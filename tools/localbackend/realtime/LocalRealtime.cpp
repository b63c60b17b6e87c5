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
    return *server;
}

} // namespace kestro::localbackend
