#pragma once

// The local backend with the real schema and a client on it, for the library's wire tests:
// profiles, tracks, playlists and their entries written straight into the tables, a signed-in
// user with a profile, and the requests each table received.

#include "backend/BackendClient.h"
#include "localbackend/LocalBackend.h"
#include "services/catalog/CatalogService.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>

namespace kestro::test {

using QueryPairs = QList<QPair<QString, QString>>;

QString text(const QUuid &id);
// A request's JSON object body.
QJsonObject bodyOf(const localbackend::RecordedRequest &request);

struct LibraryFixture {
    std::unique_ptr<localbackend::LocalBackend> backend;
    std::unique_ptr<backend::BackendClient> client;
    std::unique_ptr<CatalogService> catalog;

    // False when the backend cannot listen.
    bool start();
    void stop();

    // A profile row; `extra` adds or replaces columns.
    QUuid addProfile(const QString &displayName, const QString &handle, QJsonObject extra = {});
    // Creates a user with a profile and signs the client in; answers the profile id.
    QUuid signIn(const QString &displayName = QStringLiteral("リスナー"));
    // A public, visible own track with this id.
    void addTrack(qint64 id, const QString &title, QJsonObject extra = {});
    void addPlaylist(const QString &id, const QString &title, const QUuid &owner, QJsonObject extra = {});
    void addOwnEntry(const QString &playlistID, qint64 position, qint64 trackID);
    void addSongEntry(const QString &playlistID, qint64 position, const QString &catalogID);
    // A row of the Apple Music track cache ("jp").
    void addCachedSong(const QString &catalogID, QJsonObject extra = {});
    void insert(const QString &table, const QJsonObject &row);
    QList<QJsonObject> rows(const QString &table) const;

    // Requests on one table ("/rest/v1/<table>"), any method, in arrival order.
    QList<localbackend::RecordedRequest> requests(const QString &table) const;
    localbackend::RecordedRequest onlyRequest(const QString &table) const;
    void clearRequests() { backend->clearRequests(); }
};

} // namespace kestro::test
