#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "models/Playlist.h"
#include "models/Track.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestro {

class AppEnvironment;
class RowListModel;

// The library screen: the signed-in user's own playlists followed by the saved ones, and the own
// tracks the user liked in ascending order of id. Playlists are set as soon as they arrive, the
// liked tracks after each has been read in turn, so the tiles show while the tracks still load.
// A failed or cancelled load leaves both lists as they were. Properties notify only when their
// values change. Main thread only.
class LibraryViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    // One row per library playlist: playlistId, playlistTitle, playlistArt (the default gradient
    // when the playlist has none) and playlistSubtitle ("12 曲", or "保存 · 12 曲" when saved).
    Q_PROPERTY(kestro::RowListModel *playlists READ playlistsModel CONSTANT)
    // One row per liked track: trackId and track (a Track).
    Q_PROPERTY(kestro::RowListModel *likedTracks READ likedTracksModel CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_MOC_INCLUDE("app/AppEnvironment.h")
    Q_MOC_INCLUDE("RowListModel.h")

public:
    // The art of a tile whose playlist has none.
    static inline const QString defaultTileArt = QStringLiteral("linear-gradient(135deg,#6E8BFF,#B96EFF)");

    explicit LibraryViewModel(QObject *parent = nullptr);
    ~LibraryViewModel() override;

    AppEnvironment *environment() const;
    void setEnvironment(AppEnvironment *environment);
    RowListModel *playlistsModel() const { return m_playlistRows.get(); }
    RowListModel *likedTracksModel() const { return m_trackRows.get(); }
    const QList<LibraryPlaylist> &myPlaylists() const { return m_myPlaylists; }
    const QList<Track> &likedTracks() const { return m_likedTracks; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    // The tile's second line.
    static QString tileSubtitle(const LibraryPlaylist &entry);

    // Without a user asks for a sign-in and changes nothing else. With one reads the liked ids
    // and the library playlists together (the ids' failure wins), sets the playlists, then reads
    // each liked track in ascending id order, leaving out those that cannot be read. Never throws;
    // nothing without an environment.
    QCoro::Task<void> load(std::optional<QUuid> userID, CancellationToken token = {});

    // For QML: the screen loads for the signed-in profile each time it comes on display (and when
    // the profile changes while it shows) and cancels when it leaves.
    Q_INVOKABLE void startLoad();
    Q_INVOKABLE void cancelLoad();
    // Plays liked track `row` with every liked track as the queue.
    Q_INVOKABLE void play(int row);

signals:
    void environmentChanged();
    void isLoadingChanged();
    void errorMessageChanged();

private:
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    void setMyPlaylists(const QList<LibraryPlaylist> &playlists);
    void setLikedTracks(const QList<Track> &tracks);
    void setErrorMessage(const std::optional<QString> &message);
    void loadStarted();
    void loadEnded();

    QPointer<AppEnvironment> m_environment;
    std::unique_ptr<RowListModel> m_playlistRows;
    std::unique_ptr<RowListModel> m_trackRows;
    QList<LibraryPlaylist> m_myPlaylists;
    QList<Track> m_likedTracks;
    bool m_isLoading = false;
    // Loads still running: loading lasts until the last of them ends.
    int m_runningLoads = 0;
    std::optional<QString> m_errorMessage;
    std::unique_ptr<CancellationSource> m_screenLoad;
    Lifetime m_lifetime;
};

} // namespace kestro
