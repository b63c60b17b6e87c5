/*
 * Builds a test harness around a local backend. start() brings the backend up, defines the sample
 * schema, and builds a client and a catalog service on the backend's URL and key; stop() releases
 * them in reverse order. The add helpers write rows straight into the backend's tables with
 * default columns, which an `extra` object may add to or replace. signIn creates a backend user
 * with a linked profile and signs the client in. The request helpers filter the backend's recorded
 * requests by one table's REST path, and every helper except start() needs a successful start()
 * first.
 */
#include "LibraryFixture.h"

#include "backend/auth/AuthClient.h"
#include "localbackend/SampleData.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kestro::test {

namespace {

// Copies each key of `extra` over `row`, so a key of the same name replaces the default and a new
// key is added; an empty `extra` returns `row` unchanged.
QJsonObject merged(QJsonObject row, const QJsonObject &extra)
{
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

} // namespace

QString text(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}

// A body that is empty, invalid or not a JSON object yields an empty object rather than an error.
QJsonObject bodyOf(const localbackend::RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

bool LibraryFixture::start()
{
    // A fresh backend on every start, so no tables or recorded requests carry over between tests.
    backend = std::make_unique<localbackend::LocalBackend>();
    // On failure the backend stays set, but no client or catalog is built.
    if (!backend->start())
        return false;
    localbackend::defineSampleSchema(*backend);
    client = std::make_unique<backend::BackendClient>(backend->baseUrl(), backend->publishableKey());
    catalog = std::make_unique<CatalogService>(*client);
    return true;
}

void LibraryFixture::stop()
{
    // The catalog is built on the client and the client on the backend's URL, so they are released
    // in that order.
    catalog.reset();
    client.reset();
    backend.reset();
}

QUuid LibraryFixture::addProfile(const QString &displayName, const QString &handle, QJsonObject extra)
{
    // A random id on every call, so the same name and handle twice still give two distinct
    // profiles.
    const QUuid id = QUuid::createUuid();
    insert(QStringLiteral("profiles"),
           merged(QJsonObject{{"id", text(id)}, {"display_name", displayName}, {"handle", handle},
                              {"is_creator", true}},
                  extra));
    return id;
}

QUuid LibraryFixture::signIn(const QString &displayName)
{
    // A random address keeps each signIn's user unique, even when several users sign in on one
    // backend.
    const QString email = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@example.com");
    const QString userId = backend->createUser(email, QStringLiteral("secret-pass"));
    // The profile is linked through user_id, and its handle is replaced with JSON null because
    // `extra` overrides the empty handle passed in.
    const QUuid profile = addProfile(displayName, QString(), QJsonObject{{"user_id", userId}, {"handle", QJsonValue()}});
    run(client->auth().signInWithPassword(email, QStringLiteral("secret-pass")));
    return profile;
}

void LibraryFixture::addTrack(qint64 id, const QString &title, QJsonObject extra)
{
    // By default the track is public, unhidden, "Pop" and 180 seconds long; `extra` can override
    // any of these, for example {"is_public", false}.
    insert(QStringLiteral("tracks"),
           merged(QJsonObject{{"id", id}, {"title", title}, {"genre", "Pop"}, {"duration_seconds", 180},
                              {"is_public", true}, {"soft_hidden", false}},
                  extra));
}

void LibraryFixture::addPlaylist(const QString &id, const QString &title, const QUuid &owner, QJsonObject extra)
{
    insert(QStringLiteral("playlists"),
           merged(QJsonObject{{"id", id}, {"title", title}, {"owner_id", text(owner)}}, extra));
}

void LibraryFixture::addOwnEntry(const QString &playlistID, qint64 position, qint64 trackID)
{
    insert(QStringLiteral("playlist_tracks"), QJsonObject{{"playlist_id", playlistID}, {"position", position},
                                                          {"source", "kestro"}, {"track_id", trackID}});
}

void LibraryFixture::addSongEntry(const QString &playlistID, qint64 position, const QString &catalogID)
{
    insert(QStringLiteral("playlist_tracks"), QJsonObject{{"playlist_id", playlistID}, {"position", position},
                                                          {"source", "apple_music"}, {"am_catalog_id", catalogID}});
}

void LibraryFixture::addCachedSong(const QString &catalogID, QJsonObject extra)
{
    // Title and artist derive from the catalog id; for example, "123" gives "Song 123" and "Artist
    // 123".
    insert(QStringLiteral("am_track_cache"),
           merged(QJsonObject{{"catalog_id", catalogID}, {"storefront", "jp"}, {"title", "Song " + catalogID},
                              {"artist_name", "Artist " + catalogID}, {"is_available", true}},
                  extra));
}

void LibraryFixture::insert(const QString &table, const QJsonObject &row)
{
    backend->tables().insert(table, row);
}

QList<QJsonObject> LibraryFixture::rows(const QString &table) const
{
    QList<QJsonObject> out;
    for (const QJsonValue &row : backend->tables().rows(table))
        out.append(row.toObject());
    return out;
}

QList<localbackend::RecordedRequest> LibraryFixture::requests(const QString &table) const
{
    QList<localbackend::RecordedRequest> out;
    // The path must match exactly, and the method is not checked.
    const QString path = QStringLiteral("/rest/v1/") + table;
    for (const auto &request : backend->requests()) {
        if (request.path == path)
            out.append(request);
    }
    return out;
}

localbackend::RecordedRequest LibraryFixture::onlyRequest(const QString &table) const
{
    const auto all = requests(table);
    // Zero requests, or more than one, abort the whole test process through qFatal, so all.first()
    // is reached only with exactly one.
    if (all.size() != 1)
        qFatal("expected one request on %s, got %d", qPrintable(table), int(all.size()));
    return all.first();
}

} // namespace kestro::test
