#pragma once

#include "base/Lifetime.h"
#include "models/AppleMusicSong.h"
#include "models/Playlist.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestro {

class AppEnvironment;

// The add-to-playlist sheet's state: the signed-in user's own playlists (saved ones are not
// offered), adding the song to the one picked, the confirmation and the close 700 ms later.
// Made by the sheet, one per presentation. Main thread only.
class AddAmToPlaylistModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged
                   REQUIRED)
    Q_PROPERTY(kestro::AppleMusicSong song READ song WRITE setSong NOTIFY songChanged REQUIRED)
    // Playlist values, in the order read.
    Q_PROPERTY(QVariantList playlists READ playlistsList NOTIFY playlistsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    // Empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(QString successMessage READ successMessageText NOTIFY successMessageChanged)
    Q_MOC_INCLUDE("app/AppEnvironment.h")

public:
    // How long the confirmation stays before the sheet closes.
    static constexpr int dismissDelayMs = 700;

    explicit AddAmToPlaylistModel(QObject *parent = nullptr);
    ~AddAmToPlaylistModel() override;

    AppEnvironment *environment() const;
    void setEnvironment(AppEnvironment *environment);
    const AppleMusicSong &song() const { return m_song; }
    void setSong(const AppleMusicSong &song);

    const QList<Playlist> &playlists() const { return m_playlists; }
    bool isLoading() const { return m_isLoading; }
    bool isSaving() const { return m_isSaving; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &successMessage() const { return m_successMessage; }

    // The sheet's appearance: reads the user's own playlists. Never throws.
    QCoro::Task<void> loadPlaylists();
    // Adds the song to `playlist`; on success confirms, waits dismissDelayMs and asks to close.
    // Never throws. The request is not tied to the sheet: closing it leaves the add to finish.
    QCoro::Task<void> add(Playlist playlist);

    Q_INVOKABLE void startLoad();
    // The playlist of that id among those listed; nothing for another id.
    Q_INVOKABLE void addTo(const QString &playlistId);

signals:
    void environmentChanged();
    void songChanged();
    void playlistsChanged();
    void isLoadingChanged();
    void isSavingChanged();
    void errorMessageChanged();
    void successMessageChanged();
    // The sheet should close (after a successful add).
    void dismissRequested();

private:
    QVariantList playlistsList() const;
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    QString successMessageText() const { return m_successMessage.value_or(QString()); }

    void setPlaylists(const QList<Playlist> &playlists);
    void setLoading(bool loading);
    void setSaving(bool saving);
    void setErrorMessage(const std::optional<QString> &text);
    void setSuccessMessage(const std::optional<QString> &text);

    QPointer<AppEnvironment> m_environment;
    AppleMusicSong m_song;
    QList<Playlist> m_playlists;
    bool m_isLoading = true;
    bool m_isSaving = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_successMessage;
    Lifetime m_lifetime;
};

} // namespace kestro
