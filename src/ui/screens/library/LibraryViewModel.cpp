#include "LibraryViewModel.h"

#include "RowListModel.h"

#include "app/AppEnvironment.h"
#include "base/ErrorHelpers.h"
#include "base/Notifying.h"
#include "base/StartTogether.h"
#include "services/accounts/AuthViewModel.h"
#include "services/catalog/CatalogService.h"
#include "services/library/LikesService.h"
#include "services/library/PlaylistsService.h"
#include "services/playback/PlayerViewModel.h"

#include <algorithm>

namespace kestro {

LibraryViewModel::LibraryViewModel(QObject *parent)
    : QObject(parent)
    , m_playlistRows(std::make_unique<RowListModel>(
          QByteArrayList{"playlistId", "playlistTitle", "playlistArt", "playlistSubtitle"}))
    , m_trackRows(std::make_unique<RowListModel>(QByteArrayList{"trackId", "track"}))
{
}

LibraryViewModel::~LibraryViewModel() = default;

AppEnvironment *LibraryViewModel::environment() const
{
    return m_environment;
}

void LibraryViewModel::setEnvironment(AppEnvironment *environment)
{
    if (environment == m_environment)
        return;
    m_environment = environment;
    emit environmentChanged();
}

QString LibraryViewModel::tileSubtitle(const LibraryPlaylist &entry)
{
    const QString count = QString::number(entry.playlist.trackCount) + QStringLiteral(" 曲");
    return entry.source == LibraryPlaylistSource::Saved ? QStringLiteral("保存 · ") + count : count;
}

void LibraryViewModel::setMyPlaylists(const QList<LibraryPlaylist> &playlists)
{
    m_myPlaylists = playlists;
    QList<QVariantList> rows;
    rows.reserve(playlists.size());
    for (const LibraryPlaylist &entry : playlists) {
        const Playlist &playlist = entry.playlist;
        rows.append({playlist.id, playlist.title, playlist.art.value_or(defaultTileArt), tileSubtitle(entry)});
    }
    m_playlistRows->setRows(rows);
}

void LibraryViewModel::setLikedTracks(const QList<Track> &tracks)
{
    m_likedTracks = tracks;
    QList<QVariantList> rows;
    rows.reserve(tracks.size());
    for (const Track &track : tracks)
        rows.append({track.id, QVariant::fromValue(track)});
    m_trackRows->setRows(rows);
}

void LibraryViewModel::setErrorMessage(const std::optional<QString> &message)
{
    assignNotifying(m_errorMessage, message, this, &LibraryViewModel::errorMessageChanged);
}

void LibraryViewModel::loadStarted()
{
    ++m_runningLoads;
    assignNotifying(m_isLoading, true, this, &LibraryViewModel::isLoadingChanged);
}

void LibraryViewModel::loadEnded()
{
    --m_runningLoads;
    assignNotifying(m_isLoading, m_runningLoads > 0, this, &LibraryViewModel::isLoadingChanged);
}

QCoro::Task<void> LibraryViewModel::load(std::optional<QUuid> userID, CancellationToken token)
{
    if (!m_environment)
        co_return;
    if (!userID) {
        setErrorMessage(QStringLiteral("ログインが必要です"));
        co_return;
    }
    QPointer<LibraryViewModel> self(this);
    LikesService &likes = m_environment->likesService();
    PlaylistsService &playlists = m_environment->playlistsService();
    CatalogService &catalog = m_environment->catalogService();
    const QUuid user = *userID;
    loadStarted();
    const Lifetime::Scope scope = m_lifetime.scope(token);
    std::exception_ptr failure;
    try {
        auto reading = m_lifetime(startTogether(
            scope.token(), [&likes, user](CancellationToken t) { return likes.likedTrackIDs(user, t); },
            [&playlists, user](CancellationToken t) { return playlists.fetchLibraryPlaylists(user, t); }));
        auto [likedIDs, library] = co_await std::move(reading);
        setMyPlaylists(library);

        QList<qint64> ids(likedIDs.cbegin(), likedIDs.cend());
        std::sort(ids.begin(), ids.end());
        QList<Track> tracks;
        for (qint64 id : std::as_const(ids)) {
            try {
                auto fetching = m_lifetime(catalog.fetchTrack(id, scope.token()));
                tracks.append(co_await std::move(fetching));
            } catch (...) {
                // A track that cannot be read (hidden, deleted, unreachable) is left out; a load
                // that was called off stops here, so it never stands in for the whole list.
                if (scope.token().isCancelled() || !self)
                    throw;
            }
        }
        setLikedTracks(tracks);
        setErrorMessage(std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure && !isCancellationError(failure))
        setErrorMessage(userFacingMessage(failure));
    loadEnded();
}

void LibraryViewModel::startLoad()
{
    if (!m_environment)
        return;
    cancelLoad();
    m_screenLoad = std::make_unique<CancellationSource>();
    detach(load(m_environment->authViewModel().profileID(), m_screenLoad->token()));
}

void LibraryViewModel::cancelLoad()
{
    if (auto source = std::exchange(m_screenLoad, nullptr))
        source->cancel();
}

void LibraryViewModel::play(int row)
{
    if (!m_environment || row < 0 || row >= m_likedTracks.size())
        return;
    detach(m_environment->playerViewModel().play(m_likedTracks.at(row), m_likedTracks));
}

} // namespace kestro
