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
    // Row changes reach a subscriber only when the table's read rule lets them read the row; the
    // row as it was before, only when they could read that one too (a track made public does not
    // tell what it said while private), else by its primary key alone.
    const auto mayRead = [owner](const QString &token, const LocalTables::Data::Table &table, const QJsonObject &row) {
        LocalTables::Data &data = owner->tables().data();
        const std::optional<QString> user = token.isEmpty() ? std::nullopt : owner->userForAccessToken(token);
        return data.canRead(table, row, data.caller(user.value_or(QString())));
    };
    server->setChangeFilter([owner, mayRead](const QString &token, const QString &table, const QJsonObject &row) {
        const LocalTables::Data::Table *t = owner->tables().data().table(table);
        return !t || !t->access.enabled || mayRead(token, *t, row);
    });
    server->setOldRecordShaper([owner, mayRead](const QString &token, const QString &table, const QJsonObject &old) {
        const LocalTables::Data::Table *t = owner->tables().data().table(table);
        if (!t || !t->access.enabled || mayRead(token, *t, old))
            return old;
        QJsonObject key;
        for (const QString &column : t->primaryKey)
            key.insert(column, old.value(column));
        return key;
    });
    // Frames are kept for assertions only while the backend keeps its requests.
    server->setRecordingFrames(backend.isRecordingRequests());
    QObject::connect(&backend, &LocalBackend::recordingRequestsChanged, server, &LocalRealtimeServer::setRecordingFrames);
    return *server;
}

} // namespace kestro::localbackend
