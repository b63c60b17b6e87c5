#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "base/ScreenLoad.h"
#include "models/Album.h"
#include "models/Track.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestro {

class AppEnvironment;
class PlayerViewModel;
class RowListModel;

// The album page: one album and its tracks, read album first, then tracks; the row that plays;
// play-all and each row's play button on the application's player. A load completes only when
// both reads succeed, so a page never shows an album whose tracks failed to load as empty; once a
// load completed, a failed or cancelled reload leaves the page as it was. An id without a visible
// album ends in the not-found state. Properties notify only when their values change. Main
// thread only.
class AlbumDetailViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    // The album id as QML numbers hold it (exact up to 2^53).
    Q_PROPERTY(double albumId READ albumIDValue WRITE setAlbumIDValue NOTIFY albumIdChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    // A load of this album completed (album and tracks, or the album found missing).
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY hasLoadedChanged)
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
    // The id of the album's row whose track the player plays now, or -1.
    Q_PROPERTY(double playingTrackId READ playingTrackIDValue NOTIFY playingTrackIdChanged)
    Q_MOC_INCLUDE("app/AppEnvironment.h")
    Q_MOC_INCLUDE("RowListModel.h")

public:
    explicit AlbumDetailViewModel(QObject *parent = nullptr);
    ~AlbumDetailViewModel() override;

    AppEnvironment *environment() const;
    void setEnvironment(AppEnvironment *environment);
    qint64 albumID() const { return m_albumID; }
    // Another album starts the page over: what was loaded goes, a running load is cancelled.
    void setAlbumID(qint64 albumID);
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool hasLoaded() const { return m_hasLoaded; }
    const std::optional<Album> &album() const { return m_album; }
    bool hasAlbum() const { return m_album.has_value(); }
    QString title() const;
    QString art() const;
    QString creatorName() const;
    QString albumDescription() const;
    const QList<Track> &trackList() const { return m_tracks; }
    RowListModel *tracksModel() const { return m_rows.get(); }
    qint64 playingTrackID() const { return m_playingTrackID; }

    // Reads the album, then its tracks. Never throws; nothing without an environment.
    QCoro::Task<void> load(CancellationToken token = {});

    // For QML: the page loads each time it comes on display and cancels when it leaves.
    Q_INVOKABLE void startLoad();
    Q_INVOKABLE void cancelLoad();
    // Plays the album from its first track, the album as the queue.
    Q_INVOKABLE void playAll();
    // The play button of row `row`: pauses the row that is playing, otherwise plays the row's
    // track with the album as the queue (a paused current track resumes).
    Q_INVOKABLE void playOrPause(int row);

signals:
    void environmentChanged();
    void albumIdChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void hasLoadedChanged();
    void albumChanged();
    void playingTrackIdChanged();

private:
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    double albumIDValue() const { return double(m_albumID); }
    void setAlbumIDValue(double albumID) { setAlbumID(qint64(albumID)); }
    double playingTrackIDValue() const { return double(m_playingTrackID); }
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString> &message);
    void setHasLoaded(bool loaded);
    void setAlbum(const std::optional<Album> &album);
    void setTracks(const QList<Track> &tracks);
    PlayerViewModel *player() const;
    void followPlayer();
    void updatePlayingTrack();

    QPointer<AppEnvironment> m_environment;
    qint64 m_albumID = 0;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    bool m_hasLoaded = false;
    std::optional<Album> m_album;
    QList<Track> m_tracks;
    std::unique_ptr<RowListModel> m_rows;
    qint64 m_playingTrackID = -1;
    QList<QMetaObject::Connection> m_playerConnections;
    ScreenLoad m_load;
    Lifetime m_lifetime;
};

} // namespace kestro
