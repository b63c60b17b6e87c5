/*
 * Seeds the local backend with room layouts, rooms and session rows written straight into its
 * tables, and builds the playlists and rooms services on top of the library fixture's client and
 * catalog. start adds the access rules and room procedures to the base fixture's backend before
 * creating the services. stop releases them in reverse order before handing back to the base. The
 * rooms service is constructed from the playlists service, so it is created after it and released
 * before it. Session ids come from a counter that start resets, and the read helpers filter stored
 * rows or the bodies of recorded RPC requests.
 */
#include "RoomsFixture.h"

#include "localbackend/Procedures.h"
#include "localbackend/SampleData.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kestro::test {

namespace {

// Copies every key of extra over row, so extra both adds columns and overrides the defaults; an
// empty extra returns row unchanged.
QJsonObject merged(QJsonObject row, const QJsonObject &extra)
{
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

} // namespace

bool RoomsFixture::start()
{
    if (!LibraryFixture::start())
        return false;
    localbackend::defineAccessRules(*backend);
    localbackend::installProcedures(*backend);
    // The playlists service must exist first because the rooms service on the next line is
    // constructed from it.
    playlists = std::make_unique<PlaylistsService>(*client, *catalog);
    rooms = std::make_unique<RoomsService>(*client, *playlists);
    // Reset on each start so every test's first session gets id 1, whatever earlier tests added on
    // this fixture.
    m_nextSession = 1;
    return true;
}

void RoomsFixture::stop()
{
    // Released before playlists, the service it was constructed from.
    rooms.reset();
    playlists.reset();
    LibraryFixture::stop();
}

void RoomsFixture::addLayout(const QString &id, const QString &title, const QStringList &seats)
{
    QJsonArray list;
    for (const QString &seat : seats)
        list.append(QJsonObject{{"id", seat}, {"x", 0}});
    insert(QStringLiteral("room_layouts"),
           QJsonObject{{"id", id}, {"title", title}, {"layout_json", QJsonObject{{"seats", list}, {"cols", 4}}}});
}

void RoomsFixture::addRoom(const QString &id, const QString &title, QJsonObject extra)
{
    insert(QStringLiteral("rooms"),
           merged(QJsonObject{{"id", id}, {"title", title}, {"capacity", 12}, {"playlist_id", "pl-" + id},
                              {"is_open", true}, {"visibility", "public"}},
                  extra));
}

qint64 RoomsFixture::addSession(const QString &roomID, const QUuid &profile, const QString &seat, QJsonObject extra)
{
    // The minute field of joined_at is this id padded to two digits, so id 3 gives minute 03, and
    // sessions added later sort later by joined_at unless extra overrides it.
    const qint64 id = m_nextSession++;
    insert(QStringLiteral("room_sessions"),
           merged(QJsonObject{{"id", id}, {"room_id", roomID}, {"profile_id", text(profile)}, {"seat_id", seat},
                              {"task_title", "作業中"}, {"status", "focusing"},
                              {"joined_at", QStringLiteral("2025-03-01T10:%1:00Z").arg(id, 2, 10, QLatin1Char('0'))}},
                  extra));
    return id;
}

QList<QJsonObject> RoomsFixture::openSessions(const QString &roomID) const
{
    QList<QJsonObject> open;
    for (const QJsonObject &row : rows(QStringLiteral("room_sessions"))) {
        // A missing left_at key and a JSON null both count as open, so rows seeded without left_at
        // are open.
        if (row.value("room_id").toString() == roomID && (row.value("left_at").isNull() || row.value("left_at").isUndefined()))
            open.append(row);
    }
    return open;
}

QList<QJsonObject> RoomsFixture::calls(const QString &procedure) const
{
    QList<QJsonObject> bodies;
    for (const auto &request : requests(QStringLiteral("rpc/") + procedure))
        bodies.append(QJsonDocument::fromJson(request.body).object());
    return bodies;
}

} // namespace kestro::test
