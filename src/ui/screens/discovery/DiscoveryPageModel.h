#pragma once

#include "ScreenViewModel.h"

#include "base/StartTogether.h"
#include "models/AmChartEntry.h"
#include "models/CreatorProfile.h"
#include "models/Playlist.h"
#include "models/Track.h"
#include "services/catalog/CatalogService.h"
#include "services/library/FollowSet.h"
#include "services/library/FollowsService.h"
#include "services/library/PlaylistsService.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantList>

#include <memory>
#include <optional>

namespace kestro {

class RowListModel;

// What the home and discover pages share: the three shelves both load together (the newest public
// own tracks, public playlists and creators, most followed first), the services they read them
// with, the Apple Music chart each reads its own way, the user a load is for, and the
// application's follow set their follow buttons and the home's following tab read. Each page says
// how many of each shelf it shows and adds its own reads. Main thread only.
class DiscoveryPageModel : public kestro::ScreenViewModel {
    Q_OBJECT
    // Track values: the queue a play button hands the player with one of them.
    Q_PROPERTY(QVariantList allTracks READ allTracksList NOTIFY allTracksChanged)
    // Roles: playlistId, playlistTitle, playlistArt (undefined without art), trackCount and
    // ownerName.
    Q_PROPERTY(kestro::RowListModel *playlists READ playlistRows CONSTANT)
    // Roles: creatorId, creator (the CreatorProfile), displayName, subtitle and initial (the first
    // character a person sees in the name).
    Q_PROPERTY(kestro::RowListModel *creators READ creatorRows CONSTANT)
    // The Apple Music chart, for the chart section (AmChartRowsModel::chartRows()).
    Q_PROPERTY(kestro::RowListModel *amChart READ amChartRows CONSTANT)
    Q_MOC_INCLUDE("RowListModel.h")

public:
    // How many of each shelf a page reads.
    struct Limits {
        qint64 tracks = 0;
        qint64 playlists = 0;
        qint64 creators = 0;
    };
    ~DiscoveryPageModel() override;

    const QList<Track> &allTracks() const { return m_allTracks; }
    const QList<Playlist> &playlists() const { return m_playlists; }
    const QList<CreatorProfile> &creators() const { return m_creators; }
    const QList<AmChartEntry> &amChart() const { return m_amChart; }
    RowListModel *playlistRows() const { return m_playlistRows.get(); }
    RowListModel *creatorRows() const { return m_creatorRows.get(); }
    RowListModel *amChartRows() const { return m_amChartRows.get(); }

signals:
    void allTracksChanged();

protected:
    DiscoveryPageModel(Limits limits, QObject *parent);

    CatalogService *catalog() const;
    PlaylistsService *playlistsService() const;
    FollowsService *followsService() const;
    // The application's follow set; null only without an environment.
    FollowSet *followSet() const;
    // The user whose own rows the page reads and shows: the one signed in as the running (or
    // last) load began, or whom the page named since (showRowsFor()).
    const std::optional<QUuid> &loadUser() const { return m_loadUser; }
    // The page now reads and shows `user`'s own rows (nobody's when none), without a load.
    void showRowsFor(std::optional<QUuid> user);
    // The application's follow set as the page shows it: only while it is the set of the user the
    // page shows rows for, so nobody's after a load signed out or once another user's set came.
    QSet<QUuid> followedForPage() const;

    bool prepareLoad() override;

    // The three shelves, started together with the page's `extra` steps between the playlists
    // and the creators, and applied in that order as each answers; the first failure stops the
    // applying there, cancels the rest and is thrown.
    template <typename... Extra>
    QCoro::Task<void> loadShelves(CancellationToken token, Ticket ticket, Extra... extra)
    {
        CatalogService *tracks = catalog();
        PlaylistsService *lists = playlistsService();
        FollowsService *people = followsService();
        const Limits limits = m_limits;
        co_await startTogetherApplying(
            token,
            step([this, tracks, limits, ticket](CancellationToken t) {
                     return current(ticket, tracks->fetchTracks(TrackSort::Newest, limits.tracks, t));
                 },
                 [this](QList<Track> read) { setAllTracks(read); }),
            step([this, lists, limits, ticket](CancellationToken t) {
                     return current(ticket, lists->fetchPublicPlaylists(limits.playlists, t));
                 },
                 [this](QList<Playlist> read) { setPlaylists(read); }),
            extra...,
            step([this, people, limits, ticket](CancellationToken t) {
                     return current(ticket, people->listCreators(limits.creators, t));
                 },
                 [this](QList<CreatorProfile> read) { setCreators(read); }));
    }
    // Reads the user's follow set into the application's by its rules and answers what was read
    // (the application's set may hold a newer read's answer, or none yet); throws what failed.
    QCoro::Task<QSet<QUuid>> readFollowSet(QUuid user, CancellationToken token, Ticket ticket);

    // Replaces the Apple Music chart; answers whether it changed.
    bool setAmChart(const QList<AmChartEntry> &chart);

    // Called after allTracks changed, with what it held before.
    virtual void allTracksReplaced(const QList<Track> &before) { Q_UNUSED(before); }

private:
    QVariantList allTracksList() const;
    void setAllTracks(const QList<Track> &tracks);
    void setPlaylists(const QList<Playlist> &playlists);
    void setCreators(const QList<CreatorProfile> &creators);

    Limits m_limits;
    QList<Track> m_allTracks;
    QList<Playlist> m_playlists;
    QList<CreatorProfile> m_creators;
    QList<AmChartEntry> m_amChart;
    std::unique_ptr<RowListModel> m_playlistRows;
    std::unique_ptr<RowListModel> m_creatorRows;
    std::unique_ptr<RowListModel> m_amChartRows;
    std::optional<QUuid> m_loadUser;
    // How many follow-set reads had started as the load began.
    quint64 m_followReadsBefore = 0;
    bool m_prepared = false;
};

} // namespace kestro
