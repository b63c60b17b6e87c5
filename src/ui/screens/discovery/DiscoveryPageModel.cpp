/*
 * Holds the shelf state shared by the home and discover pages. Its setters store tracks,
 * playlists, creators and the chart only when they differ, and turn playlists and creators into
 * keyed QML rows. prepareLoad records the signed-in profile and the follow-set read counter as a
 * load begins. readFollowSet and followedForPage use those values, so the page shows only the
 * follow set of the user it loaded for. Stored changes to tracks, playlists or creators end in
 * contentChanged; a chart change is instead reported back to the caller.
 */
#include "DiscoveryPageModel.h"

#include "AmChartRowsModel.h"
#include "DiscoverySupport.h"
#include "DiscoveryValues.h"
#include "RowListModel.h"

#include "base/Notifying.h"
#include "environment/AppEnvironment.h"

namespace kestro {

namespace {

RowListModel::Row playlistRow(const Playlist &playlist)
{
    return {{"playlistId", playlist.id},
            {"playlistTitle", playlist.title},
            {"playlistArt", playlist.art ? QVariant(*playlist.art) : QVariant()},
            {"trackCount", double(playlist.trackCount)},
            {"ownerName", playlist.ownerName}};
}

RowListModel::Row creatorRow(const CreatorProfile &creator)
{
    // The braceless id is the key that setRowsKeyed matches creator rows by.
    return {{"creatorId", creator.id.toString(QUuid::WithoutBraces)},
            {"creator", QVariant::fromValue(creator)},
            {"displayName", creator.displayName},
            {"subtitle", creator.subtitle()},
            {"initial", discovery::initial(creator.displayName)}};
}

template <typename T>
QList<RowListModel::Row> rowsOf(const QList<T> &values, RowListModel::Row (*row)(const T &))
{
    QList<RowListModel::Row> rows;
    rows.reserve(values.size());
    for (const T &value : values)
        rows.append(row(value));
    return rows;
}

} // namespace

DiscoveryPageModel::DiscoveryPageModel(Limits limits, QObject *parent)
    : ScreenViewModel(parent)
    , m_limits(limits)
    , m_playlistRows(std::make_unique<RowListModel>(
          QByteArrayList{"playlistId", "playlistTitle", "playlistArt", "trackCount", "ownerName"}))
    , m_creatorRows(
          std::make_unique<RowListModel>(QByteArrayList{"creatorId", "creator", "displayName", "subtitle", "initial"}))
    , m_amChartRows(AmChartRowsModel::chartRows())
{
}

DiscoveryPageModel::~DiscoveryPageModel() = default;

CatalogService *DiscoveryPageModel::catalog() const
{
    // Each service getter returns null until an environment is set.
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
    // Before any load or showRowsFor, the set is shown as it is. After one, it is shown only while
    // it belongs to the page's user, so a load begun signed out shows an empty set.
    if (!follows || (m_prepared && (!m_loadUser || follows->user() != m_loadUser)))
        return {};
    return follows->followedIDs();
}

void DiscoveryPageModel::showRowsFor(std::optional<QUuid> user)
{
    m_prepared = true;
    m_loadUser = user;
}

bool DiscoveryPageModel::prepareLoad()
{
    m_prepared = true;
    // Snapshots the user and the count of follow-set reads started so far; readFollowSet accepts
    // any read started after this count.
    m_loadUser = signedInProfile();
    if (const FollowSet *follows = followSet())
        m_followReadsBefore = follows->readsStarted();
    return true;
}

QCoro::Task<QSet<QUuid>> DiscoveryPageModel::readFollowSet(QUuid user, CancellationToken token, Ticket ticket)
{
    // A read another part of the app made since this load began (the sidebar's, at a start) is
    // this load's answer too.
    co_return co_await current(ticket, followSet()->readSince(m_followReadsBefore, user, token));
}

QVariantList DiscoveryPageModel::allTracksList() const { return discovery::variantList(m_allTracks); }

void DiscoveryPageModel::setAllTracks(const QList<Track> &tracks)
{
    // Copied before assigning, so allTracksReplaced can compare against the old list.
    const QList<Track> before = m_allTracks;
    // No change, no notifications: allTracksReplaced and contentChanged run only for a different
    // list.
    if (!assignNotifying(m_allTracks, tracks, this, &DiscoveryPageModel::allTracksChanged))
        return;
    allTracksReplaced(before);
    contentChanged();
}

void DiscoveryPageModel::setPlaylists(const QList<Playlist> &playlists)
{
    if (m_playlists == playlists)
        return;
    m_playlists = playlists;
    // Rows are keyed by playlistId, the first role built by playlistRow.
    m_playlistRows->setRowsKeyed(rowsOf(m_playlists, &playlistRow), "playlistId");
    contentChanged();
}

void DiscoveryPageModel::setCreators(const QList<CreatorProfile> &creators)
{
    if (m_creators == creators)
        return;
    m_creators = creators;
    m_creatorRows->setRowsKeyed(rowsOf(m_creators, &creatorRow), "creatorId");
    contentChanged();
}

bool DiscoveryPageModel::setAmChart(const QList<AmChartEntry> &chart)
{
    // An unchanged chart returns false, so the caller can skip rebuilding what it derives from the
    // chart.
    if (m_amChart == chart)
        return false;
    m_amChart = chart;
    AmChartRowsModel::setChartRows(*m_amChartRows, m_amChart);
    return true;
}

} // namespace kestro
