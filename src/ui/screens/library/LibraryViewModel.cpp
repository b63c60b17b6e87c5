/*
 * Backs the library screen with two row models: the user's playlists as tiles and the liked
 * tracks. Each model is filled only through its setter, setMyPlaylists or setLikedTracks. A load
 * fetches liked track ids and library playlists together and shows the playlists at once. It then
 * fetches each liked track in turn and sets them all at the end. A failure replaces the content, a
 * missing sign-in asks for one, and a profile change empties both lists.
 */
#include "LibraryViewModel.h"

#include "RowListModel.h"

#include "base/Errors.h"
#include "base/StartTogether.h"
#include "environment/AppEnvironment.h"
#include "services/catalog/CatalogService.h"
#include "services/library/LikesService.h"
#include "services/library/PlaylistsService.h"
#include "services/playback/PlayerViewModel.h"

#include <QPointer>

#include <algorithm>

namespace kestro {

LibraryViewModel::LibraryViewModel(QObject *parent)
    : ScreenViewModel(parent)
    , m_playlistRows(std::make_unique<RowListModel>(
          QByteArrayList{"playlistId", "playlistTitle", "playlistArt", "playlistSubtitle"}))
    , m_trackRows(std::make_unique<RowListModel>(QByteArrayList{"trackId", "track"}))
{
    setReloadsOnProfileChange(true);
    // A failed load (or the sign-in it asks for) takes the place of the lists, whatever they hold.
    setFailureReplacesContent(true);
}

LibraryViewModel::~LibraryViewModel() = default;

QString LibraryViewModel::tileSubtitle(const LibraryPlaylist &entry)
{
    // A saved playlist of 12 tracks gives 保存 · 12 曲; an own playlist of 12 gives just 12 曲.
    const QString count = QString::number(entry.playlist.trackCount) + QStringLiteral(" 曲");
    return entry.source == LibraryPlaylistSource::Saved ? QStringLiteral("保存 · ") + count : count;
}

void LibraryViewModel::setMyPlaylists(const QList<LibraryPlaylist> &playlists)
{
    // There is no equality check: every call rebuilds all rows and reports a content change.
    m_myPlaylists = playlists;
    QList<RowListModel::Row> rows;
    rows.reserve(playlists.size());
    for (const LibraryPlaylist &entry : playlists) {
        const Playlist &playlist = entry.playlist;
        // A playlist without art falls back to defaultTileArt.
        rows.append({{"playlistId", playlist.id},
                     {"playlistTitle", playlist.title},
                     {"playlistArt", playlist.art.value_or(defaultTileArt)},
                     {"playlistSubtitle", tileSubtitle(entry)}});
    }
    m_playlistRows->setRows(rows);
    contentChanged();
}

void LibraryViewModel::setLikedTracks(const QList<Track> &tracks)
{
    m_likedTracks = tracks;
    QList<RowListModel::Row> rows;
    rows.reserve(tracks.size());
    for (const Track &track : tracks)
        rows.append({{"trackId", track.id}, {"track", QVariant::fromValue(track)}});
    m_trackRows->setRows(rows);
    contentChanged();
}

bool LibraryViewModel::prepareLoad()
{
    if (signedInProfile())
        return true;
    setErrorMessage(QStringLiteral("ログインが必要です"));
    return false;
}

void LibraryViewModel::profileChanged()
{
    setMyPlaylists({});
    setLikedTracks({});
}

QCoro::Task<void> LibraryViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    const std::optional<QUuid> profile = signedInProfile();
    if (!profile)
        throw CancelledError();
    const QUuid user = *profile;
    LikesService &likes = environment()->likesService();
    PlaylistsService &playlists = environment()->playlistsService();
    CatalogService &catalog = environment()->catalogService();
    QPointer<LibraryViewModel> self(this);

    // Both requests run at once; the structured binding unpacks their two answers after both
    // return.
    auto [likedIDs, library] = co_await current(
        ticket, startTogether(
                    token, [&likes, user](CancellationToken t) { return likes.likedTrackIDs(user, t); },
                    [&playlists, user](CancellationToken t) { return playlists.fetchLibraryPlaylists(user, t); }));
    // Playlists are applied before any track is fetched, so the tiles show while the tracks still
    // load.
    setMyPlaylists(library);

    QList<qint64> ids(likedIDs.cbegin(), likedIDs.cend());
    // Sorted ascending so the liked list keeps a fixed order; ids 7, 3 and 5 are fetched as 3, 5,
    // 7.
    std::sort(ids.begin(), ids.end());
    QList<Track> tracks;
    for (qint64 id : std::as_const(ids)) {
        try {
            // One request per track, in sequence; if 5 fails, the list ends as 3 and 7.
            tracks.append(co_await current(ticket, catalog.fetchTrack(id, token)));
        } catch (...) {
            // A track that cannot be read (hidden, deleted, unreachable) is left out; a load that
            // was called off or replaced stops here, so it never stands in for the whole list.
            if (token.isCancelled() || !self || !isCurrent(ticket))
                throw;
        }
    }
    setLikedTracks(tracks);
}

void LibraryViewModel::play(int row)
{
    if (!environment() || row < 0 || row >= m_likedTracks.size())
        return;
    // The chosen track is played with the whole liked list; an out-of-range row or a missing
    // environment does nothing.
    detach(environment()->playerViewModel().play(m_likedTracks.at(row), m_likedTracks));
}

} // namespace kestro
