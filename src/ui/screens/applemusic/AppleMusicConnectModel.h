#pragma once

#include "models/AppleMusicSong.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestro {

class AppleMusicAuthService;
class AppleMusicPlaybackService;
class PlayerViewModel;

namespace applemusic {

// What the connect section says and offers for a state of the connection.
struct ConnectStatus {
    QString text;
    bool showsConnect = false;
    bool showsDisconnect = false;
    bool showsSubscribe = false;

    bool operator==(const ConnectStatus &) const = default;
};

// The status line and the buttons: the application's own disconnect wins over everything; then
// not authorized; then the capability of an authorized user.
ConnectStatus connectStatus(bool appDisconnected, const AppleMusicAuthSnapshot &snapshot);

} // namespace applemusic

// The Apple Music connect section's face on the authorization service, the engine and the
// player: the status line and buttons for the current state, and the section's actions. It keeps
// no state of its own; everything follows the services' observable fields.
class AppleMusicConnectModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::AppleMusicAuthService *auth READ auth WRITE setAuth NOTIFY servicesChanged REQUIRED)
    Q_PROPERTY(kestro::AppleMusicPlaybackService *playback READ playback WRITE setPlayback NOTIFY servicesChanged
                   REQUIRED)
    Q_PROPERTY(kestro::PlayerViewModel *player READ player WRITE setPlayer NOTIFY servicesChanged REQUIRED)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool showsConnect READ showsConnect NOTIFY statusChanged)
    Q_PROPERTY(bool showsDisconnect READ showsDisconnect NOTIFY statusChanged)
    Q_PROPERTY(bool showsSubscribe READ showsSubscribe NOTIFY statusChanged)
    Q_MOC_INCLUDE("services/applemusic/AppleMusicAuthService.h")
    Q_MOC_INCLUDE("services/applemusic/AppleMusicPlaybackService.h")
    Q_MOC_INCLUDE("services/playback/PlayerViewModel.h")

public:
    explicit AppleMusicConnectModel(QObject *parent = nullptr);

    AppleMusicAuthService *auth() const;
    void setAuth(AppleMusicAuthService *auth);
    AppleMusicPlaybackService *playback() const;
    void setPlayback(AppleMusicPlaybackService *playback);
    PlayerViewModel *player() const;
    void setPlayer(PlayerViewModel *player);

    const applemusic::ConnectStatus &status() const { return m_status; }
    QString statusText() const { return m_status.text; }
    bool showsConnect() const { return m_status.showsConnect; }
    bool showsDisconnect() const { return m_status.showsDisconnect; }
    bool showsSubscribe() const { return m_status.showsSubscribe; }

    // Each starts its work and returns at once; the outcome arrives through the services.
    // Reads the authorization state again (the section's appearance and "状態を再取得").
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void connectAppleMusic();
    // Disconnects inside the application, stopping Apple Music playback and clearing the engine's
    // error line.
    Q_INVOKABLE void disconnectAppleMusic();
    Q_INVOKABLE void openSubscribePage();
    Q_INVOKABLE void openPrivacySettings();

signals:
    void servicesChanged();
    void statusChanged();

private:
    void updateStatus();

    QPointer<AppleMusicAuthService> m_auth;
    QPointer<AppleMusicPlaybackService> m_playback;
    QPointer<PlayerViewModel> m_player;
    QMetaObject::Connection m_snapshotLink;
    QMetaObject::Connection m_disconnectedLink;
    applemusic::ConnectStatus m_status;
};

} // namespace kestro
