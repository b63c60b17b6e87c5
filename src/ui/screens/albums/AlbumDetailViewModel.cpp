#include "AlbumDetailViewModel.h"

#include "RowListModel.h"

#include "base/Errors.h"
#include "base/Notifying.h"
#include "environment/AppEnvironment.h"
#include "services/albums/AlbumsService.h"
#include "services/playback/PlayerViewModel.h"
#include "ui/design/KestroFormat.h"

namespace kestro {

AlbumDetailViewModel::AlbumDetailViewModel(QObject *parent)
    : ScreenViewModel(parent)
    , m_rows(std::make_unique<RowListModel>(
          QByteArrayList{"trackId", "number", "trackTitle", "trackArt", "detail", "playCountText"}))
{
    // What the album page shows is what the account signed in may read: it reads again at each
    // change.
    setReloadsOnProfileChange(true);
}

AlbumDetailViewModel::~AlbumDetailViewModel() = default;

void AlbumDetailViewModel::setAlbumID(qint64 albumID)
{
    if (albumID == m_albumID)
        return;
    m_albumID = albumID;
    setAlbum(std::nullopt);
    setTracks({});
    // A running load is for the old album: it ends without writing.
    startOver();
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

void AlbumDetailViewModel::setAlbum(const std::optional<Album> &album)
{
    if (assignNotifying(m_album, album, this, &AlbumDetailViewModel::albumChanged))
        contentChanged();
}

void AlbumDetailViewModel::setTracks(const QList<Track> &tracks)
{
    m_tracks = tracks;
    QList<RowListModel::Row> rows;
    rows.reserve(tracks.size());
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const Track &track = tracks.at(i);
        const QString detail = track.genre + QStringLiteral(" ・ ")
            + design::format::durationText(double(track.durationSeconds));
        rows.append({{"trackId", track.id},
                     {"number", int(i + 1)},
                     {"trackTitle", track.title},
                     {"trackArt", track.art},
                     {"detail", detail},
                     {"playCountText", track.playCountText()}});
    }
    m_rows->setRows(rows);
}

void AlbumDetailViewModel::profileChanged()
{
    // What the page holds was read for the profile before. What only its owner could read (a
    // private album, a private track of the album) goes at once, also from a page in the history.
    // The rest is public, anyone's to read: it stays on screen while the page reads again, and
    // through a failed read, as any reload does.
    if (m_album && !m_album->isPublic) {
        setAlbum(std::nullopt);
        setTracks({});
    } else {
        QList<Track> tracks = m_tracks;
        tracks.removeIf([](const Track &track) { return !track.isPublic; });
        if (tracks.size() != m_tracks.size())
            setTracks(tracks);
    }
}

PlayerViewModel *AlbumDetailViewModel::player() const
{
    return environment() ? &environment()->playerViewModel() : nullptr;
}

QCoro::Task<void> AlbumDetailViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    AlbumsService &service = environment()->albumsService();
    const qint64 albumID = m_albumID;
    // The album is kept as soon as it is read, so a failed track read still shows it (its message
    // stays in errorMessage, unshown, and the tracks keep what an earlier load gave). An album that
    // is not there is kept absent too: the page then draws nothing, unless the track read, which
    // runs all the same, fails and shows why.
    const std::optional<Album> album = co_await current(ticket, service.fetchAlbum(albumID, token));
    setAlbum(album);
    const QList<Track> tracks = co_await current(ticket, service.fetchAlbumTracks(albumID, token));
    setTracks(tracks);
}

void AlbumDetailViewModel::playAll()
{
    PlayerViewModel *player = this->player();
    if (!player || m_tracks.isEmpty())
        return;
    detach(player->play(m_tracks.first(), m_tracks));
}

void AlbumDetailViewModel::playRow(int row)
{
    PlayerViewModel *player = this->player();
    if (!player || row < 0 || row >= m_tracks.size())
        return;
    // The player resumes its loaded track rather than restart it, so the row that plays keeps
    // playing and a paused one goes on; either way the queue becomes this album.
    detach(player->play(m_tracks.at(row), m_tracks));
}

} // namespace kestro
