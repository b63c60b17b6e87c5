#pragma once

#include "base/Lifetime.h"
#include "models/Album.h"
#include "models/Playlist.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestro {

class AppEnvironment;

// What the shell loads for the signed-in profile: its own and saved playlists and its albums,
// which the sidebar lists, and a fresh read of the application's follow set, which the search
// overlay's follow buttons show. It follows the profile by itself: every change of the signed-in profile cancels the load
// under way and starts one for the new profile (signing out empties everything). Failures are
// silent: a list that cannot be read keeps what it had. Main thread only.
class SidebarLists : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged
                   REQUIRED)
    // LibraryPlaylist values, as loaded.
    Q_PROPERTY(QVariantList myPlaylists READ myPlaylistsList NOTIFY myPlaylistsChanged)
    // Album values, as loaded.
    Q_PROPERTY(QVariantList myAlbums READ myAlbumsList NOTIFY myAlbumsChanged)
    // The first rows of each, as many as the sidebar draws.
    Q_PROPERTY(QVariantList shownPlaylists READ shownPlaylists NOTIFY myPlaylistsChanged)
    Q_PROPERTY(QVariantList shownAlbums READ shownAlbums NOTIFY myAlbumsChanged)
    Q_MOC_INCLUDE("environment/AppEnvironment.h")

public:
    static constexpr int sidebarRowLimit = 12;

    explicit SidebarLists(QObject *parent = nullptr);
    ~SidebarLists() override;

    AppEnvironment *environment() const;
    void setEnvironment(AppEnvironment *environment);

    const QList<LibraryPlaylist> &myPlaylists() const { return m_myPlaylists; }
    const QList<Album> &myAlbums() const { return m_myAlbums; }

    // Loads the three lists for the profile signed in now, one request after another; a
    // cancellation ends it, any other failure keeps that list and goes on. A load whose profile
    // is no longer the signed-in one when an answer comes stores nothing more. A follow set read
    // for another part since the load began is taken as this load's, not asked for again. Never
    // throws.
    QCoro::Task<void> loadSidebarLists(CancellationToken token = {});

    // The shell came on screen: the load that follows the profile, and, for a signed-in user
    // whose playlists are still empty, one more.
    Q_INVOKABLE void appear();
    // A load of its own, not tied to the profile's (the upload screen starts one each time it
    // shows). A load for the same profile that has not had its first answer yet answers for this
    // one too, so the shell's appearance reads each list once, not once per asker.
    Q_INVOKABLE void startLoad();

signals:
    void environmentChanged();
    void myPlaylistsChanged();
    void myAlbumsChanged();

private:
    std::optional<QUuid> profileID() const;
    void followProfile();

    QVariantList myPlaylistsList() const;
    QVariantList myAlbumsList() const;
    QVariantList shownPlaylists() const;
    QVariantList shownAlbums() const;
    void setMyPlaylists(const QList<LibraryPlaylist> &playlists);
    void setMyAlbums(const QList<Album> &albums);

    QPointer<AppEnvironment> m_environment;
    QMetaObject::Connection m_profileConnection;
    QList<LibraryPlaylist> m_myPlaylists;
    QList<Album> m_myAlbums;
    // The load that follows the signed-in profile.
    std::unique_ptr<CancellationSource> m_profileLoad;
    // Per profile, the loads that have asked for their first list and have no answer yet.
    QHash<QUuid, int> m_unansweredLoads;
    Lifetime m_lifetime;
};

} // namespace kestro
