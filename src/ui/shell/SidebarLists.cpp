#include "ui/shell/SidebarLists.h"

#include "DiscoveryValues.h"

#include "base/ErrorHelpers.h"
#include "base/Log.h"
#include "base/Notifying.h"
#include "environment/AppEnvironment.h"
#include "services/accounts/AuthViewModel.h"
#include "services/albums/AlbumsService.h"
#include "services/library/FollowSet.h"
#include "services/library/PlaylistsService.h"

#include <QPointer>

namespace kestro {

namespace {

// One read of a sidebar load. Stores the answer while `stillCurrent()` holds; a failure other than
// a cancellation keeps what was there. False when the load must end: cancelled, or the profile
// it was for is no longer signed in.
template <typename T, typename Current, typename Store>
QCoro::Task<bool> readStep(QCoro::Task<T> reading, const char *doing, Current stillCurrent, Store store)
{
    std::optional<T> value;
    try {
        value = co_await std::move(reading);
    } catch (...) {
        if (isCancellationError(std::current_exception()))
            co_return false;
        log::dropped(log::library(), doing);
    }
    if (!stillCurrent())
        co_return false;
    if (value)
        store(*value);
    co_return true;
}

} // namespace

SidebarLists::SidebarLists(QObject *parent) : QObject(parent) {}

SidebarLists::~SidebarLists() = default;

AppEnvironment *SidebarLists::environment() const
{
    return m_environment;
}

void SidebarLists::setEnvironment(AppEnvironment *environment)
{
    if (m_environment == environment)
        return;
    disconnect(m_profileConnection);
    m_environment = environment;
    if (m_environment) {
        m_profileConnection = connect(&m_environment->authViewModel(), &AuthViewModel::profileIDChanged, this,
                                      &SidebarLists::followProfile);
    }
    emit environmentChanged();
}

std::optional<QUuid> SidebarLists::profileID() const
{
    if (!m_environment)
        return std::nullopt;
    return m_environment->authViewModel().profileID();
}

void SidebarLists::appear()
{
    followProfile();
    if (profileID() && m_myPlaylists.isEmpty())
        startLoad();
}

void SidebarLists::followProfile()
{
    if (m_profileLoad)
        m_profileLoad->cancel();
    m_profileLoad = std::make_unique<CancellationSource>();
    detach(loadSidebarLists(m_profileLoad->token()));
}

void SidebarLists::startLoad()
{
    if (const std::optional<QUuid> profile = profileID(); profile && m_unansweredLoads.contains(*profile))
        return;
    detach(loadSidebarLists());
}

QCoro::Task<void> SidebarLists::loadSidebarLists(CancellationToken token)
{
    if (!m_environment)
        co_return;
    const std::optional<QUuid> profile = profileID();
    if (!profile) {
        setMyPlaylists({});
        setMyAlbums({});
        co_return;
    }
    const QUuid id = *profile;
    AppEnvironment &env = *m_environment;
    const Lifetime::Scope scope = m_lifetime.scope(token);
    const CancellationToken t = scope.token();
    // Each answer is stored only while the profile it was asked for is still the signed-in one.
    const auto stillCurrent = [this, id] { return profileID() == id; };

    // The follow set this load reads may be read for another part meanwhile (the home's).
    const quint64 followReadsBefore = env.followSet().readsStarted();
    ++m_unansweredLoads[id];
    QPointer<SidebarLists> self(this);
    const bool goOn = co_await readStep(m_lifetime(env.playlistsService().fetchLibraryPlaylists(id, t)),
                                        "reading the sidebar's playlists", stillCurrent,
                                        [this](const QList<LibraryPlaylist> &playlists) { setMyPlaylists(playlists); });
    if (!self)
        co_return;
    if (--m_unansweredLoads[id] == 0)
        m_unansweredLoads.remove(id);
    if (!goOn)
        co_return;
    if (!co_await readStep(m_lifetime(env.albumsService().albums(id, t)), "reading the sidebar's albums", stillCurrent,
                           [this](const QList<Album> &albums) { setMyAlbums(albums); }))
        co_return;
    // The follow set is the application's; it drops an answer for a profile no longer signed in,
    // and one read for it since this load began is this load's too.
    try {
        co_await m_lifetime(env.followSet().refreshSince(followReadsBefore, t));
    } catch (...) {
        // Only a cancellation comes here (the read itself never throws): nothing to store.
    }
}

QVariantList SidebarLists::myPlaylistsList() const { return discovery::variantList(m_myPlaylists); }
QVariantList SidebarLists::myAlbumsList() const { return discovery::variantList(m_myAlbums); }
QVariantList SidebarLists::shownPlaylists() const { return discovery::variantList(m_myPlaylists.mid(0, sidebarRowLimit)); }
QVariantList SidebarLists::shownAlbums() const { return discovery::variantList(m_myAlbums.mid(0, sidebarRowLimit)); }

void SidebarLists::setMyPlaylists(const QList<LibraryPlaylist> &playlists)
{
    assignNotifying(m_myPlaylists, playlists, this, &SidebarLists::myPlaylistsChanged);
}

void SidebarLists::setMyAlbums(const QList<Album> &albums)
{
    assignNotifying(m_myAlbums, albums, this, &SidebarLists::myAlbumsChanged);
}

} // namespace kestro
