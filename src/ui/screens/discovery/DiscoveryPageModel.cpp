#include "DiscoveryPageModel.h"

#include "DiscoveryValues.h"

#include "base/Notifying.h"
#include "environment/AppEnvironment.h"

namespace kestro {

DiscoveryPageModel::DiscoveryPageModel(Limits limits, QObject *parent)
    : ScreenViewModel(parent)
    , m_limits(limits)
{
}

DiscoveryPageModel::DiscoveryPageModel(Limits limits, const Services &services, QObject *parent)
    : ScreenViewModel(parent)
    , m_limits(limits)
    , m_given(services)
{
}

DiscoveryPageModel::~DiscoveryPageModel() = default;

CatalogService *DiscoveryPageModel::catalog() const
{
    return m_given.catalog ? m_given.catalog : environment() ? &environment()->catalogService() : nullptr;
}

PlaylistsService *DiscoveryPageModel::playlistsService() const
{
    return m_given.playlists ? m_given.playlists : environment() ? &environment()->playlistsService() : nullptr;
}

FollowsService *DiscoveryPageModel::followsService() const
{
    return m_given.follows ? m_given.follows : environment() ? &environment()->followsService() : nullptr;
}

FollowSet *DiscoveryPageModel::followSet() const
{
    return m_given.followSet ? m_given.followSet : environment() ? &environment()->followSet() : nullptr;
}

bool DiscoveryPageModel::canLoad() const
{
    return catalog() && playlistsService() && followsService() && followSet();
}

QCoro::Task<void> DiscoveryPageModel::load(std::optional<QUuid> userID, CancellationToken token)
{
    m_givenUser = userID;
    // The load starts at once and takes the user as it does; nothing is left for a later one.
    auto running = ScreenViewModel::load(std::move(token));
    m_givenUser.reset();
    co_await std::move(running);
}

void DiscoveryPageModel::startLoad(const QString &userID)
{
    m_givenUser = discovery::profileIdFromText(userID);
    ScreenViewModel::startLoad();
    m_givenUser.reset();
}

QSet<QUuid> DiscoveryPageModel::followedForPage() const
{
    FollowSet *follows = followSet();
    if (!follows || (m_prepared && !m_loadUser))
        return {};
    return follows->followedIDs();
}

bool DiscoveryPageModel::prepareLoad()
{
    m_prepared = true;
    m_loadUser = m_givenUser ? *std::exchange(m_givenUser, std::nullopt) : signedInProfile();
    return true;
}

QCoro::Task<void> DiscoveryPageModel::readFollowSet(QUuid user, CancellationToken token, Ticket ticket)
{
    co_await current(ticket, followSet()->read(user, token));
}

QVariantList DiscoveryPageModel::allTracksList() const { return discovery::variantList(m_allTracks); }
QVariantList DiscoveryPageModel::playlistsList() const { return discovery::variantList(m_playlists); }
QVariantList DiscoveryPageModel::creatorsList() const { return discovery::variantList(m_creators); }

void DiscoveryPageModel::setAllTracks(const QList<Track> &tracks)
{
    const QList<Track> before = m_allTracks;
    if (!assignNotifying(m_allTracks, tracks, this, &DiscoveryPageModel::allTracksChanged))
        return;
    allTracksReplaced(before);
    contentChanged();
}

void DiscoveryPageModel::setPlaylists(const QList<Playlist> &playlists)
{
    if (assignNotifying(m_playlists, playlists, this, &DiscoveryPageModel::playlistsChanged))
        contentChanged();
}

void DiscoveryPageModel::setCreators(const QList<CreatorProfile> &creators)
{
    if (assignNotifying(m_creators, creators, this, &DiscoveryPageModel::creatorsChanged))
        contentChanged();
}

} // namespace kestro
