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

DiscoveryPageModel::~DiscoveryPageModel() = default;

CatalogService *DiscoveryPageModel::catalog() const
{
    return environment() ? &environment()->catalogService() : nullptr;
}

PlaylistsService *DiscoveryPageModel::playlistsService() const
{
    return environment() ? &environment()->playlistsService() : nullptr;
}

FollowsService *DiscoveryPageModel::followsService() const
{
    return environment() ? &environment()->followsService() : nullptr;
}

FollowSet *DiscoveryPageModel::followSet() const
{
    return environment() ? &environment()->followSet() : nullptr;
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
    m_loadUser = signedInProfile();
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
