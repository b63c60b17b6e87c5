#pragma once

#include "ScreenViewModel.h"
#include "base/Lifetime.h"
#include "models/AppleMusicSong.h"
#include "models/Playlist.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestro {

class AppEnvironment;
class RowListModel;

// The add-to-playlist sheet's state: the signed-in user's own playlists (saved ones are not
// offered), adding the song to the one picked, the confirmation and the close 700 ms later.
// Made by the sheet, one per presentation. Main thread only.
//
// A screen view model (the sheet's load is the playlists' read): isLoading and errorMessage from
// the base, the message also of a failed add; signed out, the load shows "ログインが必要です".
//
// What it lists is the account's own, private playlists included, and it holds nothing the user
// typed: any change of the signed-in profile (a sign-out too) empties it and asks to close, and
// an add answered after that shows nothing.
// (The base is named in full: the QML type registrar matches a base class by its qualified name.)
class AddAmToPlaylistViewModel : public kestro::ScreenViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::AppleMusicSong song READ song WRITE setSong NOTIFY songChanged REQUIRED)
    // The playlists in the order read; rows: playlistId, title.
    Q_PROPERTY(kestro::RowListModel *playlists READ playlistsModel CONSTANT)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    // Empty when there is none.
    Q_PROPERTY(QString successMessage READ successMessageText NOTIFY successMessageChanged)
    Q_MOC_INCLUDE("RowListModel.h")

public:
    // How long the confirmation stays before the sheet closes.
    static constexpr int dismissDelayMs = 700;

    explicit AddAmToPlaylistViewModel(QObject *parent = nullptr);
    ~AddAmToPlaylistViewModel() override;

    const AppleMusicSong &song() const { return m_song; }
    void setSong(const AppleMusicSong &song);

    const QList<Playlist> &playlists() const { return m_playlists; }
    RowListModel *playlistsModel() const { return m_playlistRows.get(); }
    bool isSaving() const { return m_isSaving; }
    const std::optional<QString> &successMessage() const { return m_successMessage; }

    // Adds the song to `playlist`; on success confirms, waits dismissDelayMs and asks to close.
    // Never throws. The request is not tied to the sheet: closing it leaves the add to finish.
    QCoro::Task<void> add(Playlist playlist);

    // The playlist of that id among those listed; nothing for another id.
    Q_INVOKABLE void addTo(const QString &playlistId);

signals:
    void songChanged();
    void isSavingChanged();
    void successMessageChanged();
    // The sheet should close (after a successful add).
    void dismissRequested();

protected:
    // The sheet's appearance (startLoad): reads the user's own playlists.
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    bool isEmpty() const override { return m_playlists.isEmpty(); }
    void profileChanged() override;

private:
    QString successMessageText() const { return m_successMessage.value_or(QString()); }

    void setPlaylists(const QList<Playlist> &playlists);
    void setSaving(bool saving);
    void setSuccessMessage(const std::optional<QString> &text);

    AppleMusicSong m_song;
    QList<Playlist> m_playlists;
    std::unique_ptr<RowListModel> m_playlistRows;
    bool m_isSaving = false;
    std::optional<QString> m_successMessage;
    // Set once a change of profile ended the sheet.
    bool m_ended = false;
    Lifetime m_lifetime;
};

} // namespace kestro
