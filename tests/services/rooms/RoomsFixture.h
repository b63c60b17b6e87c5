#pragma once

// The library tests' local backend with the rooms on it: layouts, rooms and sessions written
// straight into the tables, the room procedures installed, and a rooms service on the client.

#include "services/library/LibraryFixture.h"
#include "services/library/PlaylistsService.h"
#include "services/rooms/RoomsService.h"

#include <QStringList>

namespace kestro::test {

struct RoomsFixture : LibraryFixture {
    std::unique_ptr<PlaylistsService> playlists;
    std::unique_ptr<RoomsService> rooms;

    bool start();
    void stop();

    // A layout whose document lists these seats.
    void addLayout(const QString &id, const QString &title, const QStringList &seats);
    // An open public room; `extra` adds or replaces columns.
    void addRoom(const QString &id, const QString &title, QJsonObject extra = {});
    // An open session (unless `extra` sets "left_at"); answers its id.
    qint64 addSession(const QString &roomID, const QUuid &profile, const QString &seat, QJsonObject extra = {});
    // The room's session rows whose "left_at" is null.
    QList<QJsonObject> openSessions(const QString &roomID) const;
    // The JSON body of each call of the procedure, in order.
    QList<QJsonObject> calls(const QString &procedure) const;

private:
    qint64 m_nextSession = 1;
};

} // namespace kestro::test
