#pragma once

#include "ScreenViewModel.h"
#include "models/Album.h"
#include "models/Track.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestro {

class PlayerViewModel;
class RowListModel;

// The album page: one album and its tracks, read album first, then tracks, as the page's one
// load (ScreenViewModel); play-all and each row's play button on the application's player. The
// album shows from the moment it is read, its tracks once they are; a failed track read leaves the
// album on the page with the tracks it had (none at first) and its message unshown, while with no
// album the failure shows. An id without a visible album, once read, leaves the page blank. A
// reload keeps the album on screen, also when it fails. At each change of the signed-in profile
// the page reads again: a private album (or a private track of the album) goes at once; what is
// public stays, as through any reload. Properties notify only when their values change. Main
// thread only.
class AlbumDetailViewModel : public kestro::ScreenViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The album id as QML numbers hold it (exact up to 2^53).
    Q_PROPERTY(double albumId READ albumIDValue WRITE setAlbumIDValue NOTIFY albumIdChanged)
    Q_PROPERTY(bool hasAlbum READ hasAlbum NOTIFY albumChanged)
    Q_PROPERTY(QString title READ title NOTIFY albumChanged)
    Q_PROPERTY(QString art READ art NOTIFY albumChanged)
    // The creator's name, or "不明" when it is empty.
    Q_PROPERTY(QString creatorName READ creatorName NOTIFY albumChanged)
    // Empty when the album has none.
    Q_PROPERTY(QString albumDescription READ albumDescription NOTIFY albumChanged)
    // One row per loaded track in album order: trackId, number (1, 2, …), trackTitle, trackArt,
    // detail (genre, " ・ " and the duration as m:ss), playCountText.
    Q_PROPERTY(kestro::RowListModel *tracks READ tracksModel CONSTANT)
    Q_MOC_INCLUDE("RowListModel.h")

public:
    explicit AlbumDetailViewModel(QObject *parent = nullptr);
    ~AlbumDetailViewModel() override;

    qint64 albumID() const { return m_albumID; }
    // Another album starts the page over: what was loaded goes, a running load is cancelled, and
    // a page on display loads the new album.
    void setAlbumID(qint64 albumID);
    const std::optional<Album> &album() const { return m_album; }
    bool hasAlbum() const { return m_album.has_value(); }
    QString title() const;
    QString art() const;
    QString creatorName() const;
    QString albumDescription() const;
    const QList<Track> &trackList() const { return m_tracks; }
    RowListModel *tracksModel() const { return m_rows.get(); }

    // Plays the album from its first track, the album as the queue.
    Q_INVOKABLE void playAll();
    // The play button of row `row`: plays the row's track with the album as the queue. It never
    // pauses: on the track that plays it keeps playing, on a paused current track it resumes.
    Q_INVOKABLE void playRow(int row);

signals:
    void albumIdChanged();
    void albumChanged();

protected:
    // Reads the album, then its tracks.
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    bool isEmpty() const override { return !m_album.has_value(); }
    // Drops what only the previous profile could read.
    void profileChanged() override;

private:
    double albumIDValue() const { return double(m_albumID); }
    void setAlbumIDValue(double albumID) { setAlbumID(qint64(albumID)); }
    void setAlbum(const std::optional<Album> &album);
    void setTracks(const QList<Track> &tracks);
    PlayerViewModel *player() const;

    qint64 m_albumID = 0;
    std::optional<Album> m_album;
    QList<Track> m_tracks;
    std::unique_ptr<RowListModel> m_rows;
};

} // namespace kestro
