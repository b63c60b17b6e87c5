#pragma once

#include "ScreenViewModel.h"
#include "models/Playlist.h"
#include "models/Track.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestro {

class RowListModel;

// The library screen: the signed-in user's own playlists followed by the saved ones, and the own
// tracks the user liked in ascending order of id, loaded as the page's one load
// (ScreenViewModel) for the profile signed in, and again when another signs in while the page
// shows; another profile (or none) empties both lists at once. Playlists are set as soon as they
// arrive, the liked tracks after each has been read in turn, so the tiles show while the tracks
// still load. A failed or cancelled load leaves both lists as they were; while a message stands,
// the page's state is the failure (Error), also over lists an earlier load filled. Main thread
// only.
class LibraryViewModel : public kestro::ScreenViewModel {
    Q_OBJECT
    QML_ELEMENT
    // One row per library playlist: playlistId, playlistTitle, playlistArt (the default gradient
    // when the playlist has none) and playlistSubtitle ("12 曲", or "保存 · 12 曲" when saved).
    Q_PROPERTY(kestro::RowListModel *playlists READ playlistsModel CONSTANT)
    // One row per liked track: trackId and track (a Track).
    Q_PROPERTY(kestro::RowListModel *likedTracks READ likedTracksModel CONSTANT)
    Q_MOC_INCLUDE("RowListModel.h")

public:
    // The art of a tile whose playlist has none.
    static inline const QString defaultTileArt = QStringLiteral("linear-gradient(135deg,#6E8BFF,#B96EFF)");

    explicit LibraryViewModel(QObject *parent = nullptr);
    ~LibraryViewModel() override;

    RowListModel *playlistsModel() const { return m_playlistRows.get(); }
    RowListModel *likedTracksModel() const { return m_trackRows.get(); }
    const QList<LibraryPlaylist> &myPlaylists() const { return m_myPlaylists; }
    const QList<Track> &likedTracks() const { return m_likedTracks; }

    // The tile's second line.
    static QString tileSubtitle(const LibraryPlaylist &entry);

    // Plays liked track `row` with every liked track as the queue.
    Q_INVOKABLE void play(int row);

protected:
    // Reads the liked ids and the library playlists together (the ids' failure wins), sets the
    // playlists, then reads each liked track in ascending id order, leaving out those that
    // cannot be read.
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    bool isEmpty() const override { return m_myPlaylists.isEmpty() && m_likedTracks.isEmpty(); }
    // Without a user the page asks for a sign-in and changes nothing else.
    bool prepareLoad() override;
    // The lists were the previous profile's: they go at once, shown or not.
    void profileChanged() override;

private:
    void setMyPlaylists(const QList<LibraryPlaylist> &playlists);
    void setLikedTracks(const QList<Track> &tracks);

    std::unique_ptr<RowListModel> m_playlistRows;
    std::unique_ptr<RowListModel> m_trackRows;
    QList<LibraryPlaylist> m_myPlaylists;
    QList<Track> m_likedTracks;
};

} // namespace kestro
