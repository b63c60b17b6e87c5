#pragma once

#include "ScreenViewModel.h"

#include "base/ActionAnswers.h"
#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "models/Playlist.h"
#include "models/Track.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestro {

class AppEnvironment;
class StudioDashboardRows;

// The creator's dashboard: their own tracks and playlists (public and private, newest first),
// the load's state (ScreenViewModel), the actions on them (visibility, deletion after a
// confirmation, playlist creation) and the create-playlist sheet's state. The page loads for the
// signed-in profile, and again when it changes while the page shows. Nothing throws: a failed load
// writes `errorMessage`, a failed action `actionError`; cancellations write nothing. Every
// property notifies only when its value changes. Main thread only.
//
// The lists belong to the profile they were loaded for: a change of the signed-in profile empties
// them at once (with the pending confirmations and the last message), so a signed-out or
// different user never sees the last one's. The create sheet and its title are a draft: the same
// account signing in again finds them as it left them, another account finds the sheet closed
// and its title empty. Actions run to their end even when the screen goes away or the profile
// changes, and their answers belong to the account that started them: a creation closes that
// account's sheet and empties its title whenever the sheet is still its own (signed out, or the
// same account back), so the title is not sent twice, and never touches another account's
// sheet. What an answer shows (the lists, the reads that follow a creation or a deletion, the
// action's message) shows only while its account is signed in; otherwise the next load does. An
// answer also stands over a load that read before the action wrote and answers after it.
class StudioViewModel : public kestro::ScreenViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::StudioDashboardRows *rows READ rowsModel CONSTANT)
    Q_PROPERTY(int trackCount READ trackCount NOTIFY tracksChanged)
    Q_PROPERTY(int playlistCount READ playlistCount NOTIFY playlistsChanged)
    Q_PROPERTY(QString actionError READ actionErrorText NOTIFY actionErrorChanged)
    Q_PROPERTY(bool showCreatePlaylist READ showCreatePlaylist WRITE setShowCreatePlaylist NOTIFY showCreatePlaylistChanged)
    Q_PROPERTY(QString newPlaylistTitle READ newPlaylistTitle WRITE setNewPlaylistTitle NOTIFY newPlaylistTitleChanged)
    // A creation is under way; another press of "作成" is ignored until it ends.
    Q_PROPERTY(bool isCreatingPlaylist READ isCreatingPlaylist NOTIFY isCreatingPlaylistChanged)
    // The track or playlist whose delete confirmation is up.
    Q_PROPERTY(bool hasPendingDeleteTrack READ hasPendingDeleteTrack NOTIFY pendingDeleteTrackChanged)
    Q_PROPERTY(QString pendingDeleteTrackTitle READ pendingDeleteTrackTitle NOTIFY pendingDeleteTrackChanged)
    Q_PROPERTY(bool hasPendingDeletePlaylist READ hasPendingDeletePlaylist NOTIFY pendingDeletePlaylistChanged)
    Q_MOC_INCLUDE("StudioDashboardRows.h")

public:
    explicit StudioViewModel(QObject *parent = nullptr);
    ~StudioViewModel() override;

    StudioDashboardRows *rowsModel() const { return m_rows.get(); }

    const QList<Track> &tracks() const { return m_tracks; }
    const QList<Playlist> &playlists() const { return m_playlists; }
    int trackCount() const { return int(m_tracks.size()); }
    int playlistCount() const { return int(m_playlists.size()); }
    const std::optional<QString> &actionError() const { return m_actionError; }
    bool showCreatePlaylist() const { return m_showCreatePlaylist; }
    void setShowCreatePlaylist(bool show);
    const QString &newPlaylistTitle() const { return m_newPlaylistTitle; }
    void setNewPlaylistTitle(const QString &title);
    bool isCreatingPlaylist() const { return m_isCreatingPlaylist; }
    const std::optional<Track> &pendingDeleteTrack() const { return m_pendingDeleteTrack; }
    const std::optional<Playlist> &pendingDeletePlaylist() const { return m_pendingDeletePlaylist; }

    // The actions, for the signed-in profile; they are never cancelled.
    QCoro::Task<void> deleteTrack(Track track);
    // Deletes, drops it locally, then (while someone is signed in) reads the playlists again,
    // ignoring a failure.
    QCoro::Task<void> deletePlaylist(Playlist playlist);
    QCoro::Task<void> setTrackPublic(Track track, bool isPublic);
    QCoro::Task<void> setPlaylistPublic(Playlist playlist, bool isPublic);
    // A public playlist titled with the trimmed `newPlaylistTitle`; then the playlists are read
    // again and the sheet closes with an empty title.
    QCoro::Task<void> createPlaylist();

    // For QML: the actions started in the background.
    Q_INVOKABLE void toggleTrackPublic(qint64 trackID, bool isPublic);
    Q_INVOKABLE void togglePlaylistPublic(const QString &playlistID, bool isPublic);
    Q_INVOKABLE void requestTrackDeletion(qint64 trackID);
    Q_INVOKABLE void requestPlaylistDeletion(const QString &playlistID);
    // "削除" in a confirmation: starts the delete of the pending item, then clears it.
    Q_INVOKABLE void confirmTrackDeletion();
    Q_INVOKABLE void confirmPlaylistDeletion();
    // "キャンセル" or any other dismissal: nothing is deleted.
    Q_INVOKABLE void dismissTrackDeletion();
    Q_INVOKABLE void dismissPlaylistDeletion();
    Q_INVOKABLE void startCreatePlaylist();

signals:
    void tracksChanged();
    void playlistsChanged();
    void actionErrorChanged();
    void showCreatePlaylistChanged();
    void newPlaylistTitleChanged();
    void isCreatingPlaylistChanged();
    void pendingDeleteTrackChanged();
    void pendingDeletePlaylistChanged();

protected:
    // Both lists of the signed-in profile, started together; tracks are stored as soon as they
    // arrive. A failure of either cancels the other and leaves the lists not yet stored as they
    // were.
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    bool isEmpty() const override { return m_tracks.isEmpty() && m_playlists.isEmpty(); }
    bool prepareLoad() override;
    void profileChanged() override;

private:
    QString actionErrorText() const { return m_actionError.value_or(QString()); }
    bool hasPendingDeleteTrack() const { return m_pendingDeleteTrack.has_value(); }
    QString pendingDeleteTrackTitle() const { return m_pendingDeleteTrack ? m_pendingDeleteTrack->title : QString(); }
    bool hasPendingDeletePlaylist() const { return m_pendingDeletePlaylist.has_value(); }

    void setTracks(const QList<Track> &tracks);
    void setPlaylists(const QList<Playlist> &playlists);
    void updateRows();
    // The playlists that list read `read` gave, unless a read begun after it already shows.
    void storeReadPlaylists(const QList<Playlist> &playlists, quint64 read);
    void setActionError(const std::optional<QString> &message);
    void setCreatingPlaylist(bool creating);
    // A creation went through: the sheet closes with its title.
    void closeCreatedSheet();
    void setPendingDeleteTrack(const std::optional<Track> &track);
    void setPendingDeletePlaylist(const std::optional<Playlist> &playlist);

    std::unique_ptr<StudioDashboardRows> m_rows;
    QList<Track> m_tracks;
    QList<Playlist> m_playlists;
    // Whose lists are shown; none before the first load for a user.
    std::optional<QUuid> m_listsOwner;
    // Reads of the lists (a load's, the playlists read after a creation or a deletion), numbered
    // as they begin. A read shows the answers that came after it began over what it read, so an
    // older read answering late undoes no action; the playlists show the newest read only.
    quint64 m_listReads = 0;
    quint64 m_playlistsRead = 0;
    // What each delete (none) or visibility change (the new visibility) answered.
    ActionAnswers<qint64, std::optional<bool>> m_trackAnswers;
    ActionAnswers<QString, std::optional<bool>> m_playlistAnswers;
    std::optional<QString> m_actionError;
    bool m_showCreatePlaylist = false;
    QString m_newPlaylistTitle;
    bool m_isCreatingPlaylist = false;
    std::optional<Track> m_pendingDeleteTrack;
    std::optional<Playlist> m_pendingDeletePlaylist;
    Lifetime m_lifetime;
};

} // namespace kestro
