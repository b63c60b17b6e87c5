#include "AlbumDetailViewModel.h"

#include "RowListModel.h"

#include "app/AppEnvironment.h"
#include "base/ErrorHelpers.h"
#include "base/Notifying.h"
#include "services/albums/AlbumsService.h"
#include "services/playback/PlayerViewModel.h"
#include "ui/design/KestroFormat.h"

namespace kestro {

AlbumDetailViewModel::AlbumDetailViewModel(QObject *parent)
    : QObject(parent)
    , m_rows(std::make_unique<RowListModel>(
          QByteArrayList{"trackId", "number", "trackTitle", "trackArt", "detail", "playCountText"}))
{
}

AlbumDetailViewModel::~AlbumDetailViewModel()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_playerConnections))
        disconnect(connection);
}

AppEnvironment *AlbumDetailViewModel::environment() const
{
    return m_environment;
}

void AlbumDetailViewModel::setEnvironment(AppEnvironment *environment)
{
    if (environment == m_environment)
        return;
    m_environment = environment;
    followPlayer();
    emit environmentChanged();
}

void AlbumDetailViewModel::setAlbumID(qint64 albumID)
{
    if (albumID == m_albumID)
        return;
    m_load.supersede();
    m_albumID = albumID;
    setLoading(false);
    setErrorMessage(std::nullopt);
    setHasLoaded(false);
    setAlbum(std::nullopt);
    setTracks({});
    emit albumIdChanged();
}

QString AlbumDetailViewModel::title() const
{
    return m_album ? m_album->title : QString();
}

QString AlbumDetailViewModel::art() const
{
    return m_album ? m_album->art : QString();
}

QString AlbumDetailViewModel::creatorName() const
{
    if (!m_album)
        return {};
    return m_album->creatorName.isEmpty() ? QStringLiteral("不明") : m_album->creatorName;
}

QString AlbumDetailViewModel::albumDescription() const
{
    return m_album ? m_album->description.value_or(QString()) : QString();
}

void AlbumDetailViewModel::setLoading(bool loading)
{
    assignNotifying(m_isLoading, loading, this, &AlbumDetailViewModel::isLoadingChanged);
}

void AlbumDetailViewModel::setErrorMessage(const std::optional<QString> &message)
{
    assignNotifying(m_errorMessage, message, this, &AlbumDetailViewModel::errorMessageChanged);
}

void AlbumDetailViewModel::setHasLoaded(bool loaded)
{
    assignNotifying(m_hasLoaded, loaded, this, &AlbumDetailViewModel::hasLoadedChanged);
}

void AlbumDetailViewModel::setAlbum(const std::optional<Album> &album)
{
    assignNotifying(m_album, album, this, &AlbumDetailViewModel::albumChanged);
}

void AlbumDetailViewModel::setTracks(const QList<Track> &tracks)
{
    m_tracks = tracks;
    QList<QVariantList> rows;
    rows.reserve(tracks.size());
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const Track &track = tracks.at(i);
        const QString detail = track.genre + QStringLiteral(" ・ ")
            + design::format::durationText(double(track.durationSeconds));
        rows.append({track.id, int(i + 1), track.title, track.art, detail, track.playCountText()});
    }
    m_rows->setRows(rows);
    updatePlayingTrack();
}

PlayerViewModel *AlbumDetailViewModel::player() const
{
    return m_environment ? &m_environment->playerViewModel() : nullptr;
}

void AlbumDetailViewModel::followPlayer()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_playerConnections))
        disconnect(connection);
    m_playerConnections.clear();
    if (PlayerViewModel *player = this->player()) {
        m_playerConnections = {
            connect(player, &PlayerViewModel::currentTrackChanged, this, &AlbumDetailViewModel::updatePlayingTrack),
            connect(player, &PlayerViewModel::isPlayingChanged, this, &AlbumDetailViewModel::updatePlayingTrack),
        };
    }
    updatePlayingTrack();
}

void AlbumDetailViewModel::updatePlayingTrack()
{
    qint64 playing = -1;
    if (PlayerViewModel *player = this->player(); player && player->isPlaying() && player->currentTrack())
        playing = player->currentTrack()->id;
    assignNotifying(m_playingTrackID, playing, this, &AlbumDetailViewModel::playingTrackIdChanged);
}

QCoro::Task<void> AlbumDetailViewModel::load(CancellationToken token)
{
    if (!m_environment)
        co_return;
    AlbumsService &service = m_environment->albumsService();
    const qint64 albumID = m_albumID;
    co_await m_load.run(
        this, m_lifetime, token,
        [this, &service, albumID](CancellationToken t, ScreenLoad::Ticket ticket) -> QCoro::Task<void> {
            const std::optional<Album> album = co_await m_lifetime(service.fetchAlbum(albumID, t));
            // A missing album has no tracks to read: the page says it is not there.
            QList<Track> tracks;
            if (album)
                tracks = co_await m_lifetime(service.fetchAlbumTracks(albumID, t));
            if (!m_load.isCurrent(ticket))
                co_return;
            setAlbum(album);
            setTracks(tracks);
            setErrorMessage(std::nullopt);
            setHasLoaded(true);
        },
        [this](bool loading) { setLoading(loading); }, [this](const QString &message) { setErrorMessage(message); });
}

void AlbumDetailViewModel::startLoad()
{
    m_load.start([this](CancellationToken token) { return load(token); });
}

void AlbumDetailViewModel::cancelLoad()
{
    m_load.cancel();
}

void AlbumDetailViewModel::playAll()
{
    PlayerViewModel *player = this->player();
    if (!player || m_tracks.isEmpty())
        return;
    detach(player->play(m_tracks.first(), m_tracks));
}

void AlbumDetailViewModel::playOrPause(int row)
{
    PlayerViewModel *player = this->player();
    if (!player || row < 0 || row >= m_tracks.size())
        return;
    const Track &track = m_tracks.at(row);
    if (track.id == m_playingTrackID) {
        player->togglePlayPause();
        return;
    }
    detach(player->play(track, m_tracks));
}

} // namespace kestro
