#include "localbackend/realtime/LocalRealtime.h"

#include "localbackend/LocalBackend.h"
#include "localbackend/LocalTablesData.h"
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
    server->setJoinHandler([owner](const QString &topic, const QJsonObject &payload) -> std::optional<QString> {
        const QString token = payload.value(QStringLiteral("access_token")).toString();
        const std::optional<QString> user = token.isEmpty() ? std::nullopt : owner->userForAccessToken(token);
        if (!token.isEmpty() && token != owner->publishableKey() && !user)
            return QStringLiteral("InvalidJWTToken: the access token is invalid or has expired");
        // A user's own topic ("playback:<profile id>") is joined with that user's token only,
        // under the same access rules as the playback rows it carries: others would see their
        // devices and could add one of their own.
        static const QString kPlayback = QStringLiteral("realtime:playback:");
        LocalTables::Data &data = owner->tables().data();
        const LocalTables::Data::Table *sessions = data.table(QStringLiteral("playback_sessions"));
        if (topic.startsWith(kPlayback) && sessions && sessions->access.enabled) {
            const QString id = detail::valueKey(topic.mid(kPlayback.size()));
            if (!user || (detail::valueKey(*user) != id && !data.caller(*user).profileIds.contains(id)))
                return QStringLiteral("Unauthorized: You do not have permissions to read from this Channel topic: %1")
                    .arg(topic.mid(int(qstrlen("realtime:"))));
        }
        return std::nullopt;
    });
    // Row changes reach a subscriber only when the table's read rule lets them read the row.
    server->setChangeFilter([owner](const QString &token, const QString &table, const QJsonObject &row) {
        LocalTables::Data &data = owner->tables().data();
        const LocalTables::Data::Table *t = data.table(table);
        if (!t || !t->access.enabled)
            return true;
        const std::optional<QString> user = token.isEmpty() ? std::nullopt : owner->userForAccessToken(token);
        return data.canRead(*t, row, data.caller(user.value_or(QString())));
    });
    return *server;
}

} // namespace kestro::localbackend
