#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kestro {

class PlaybackConnectService;
class RowListModel;

// Runs the device picker's hand-overs on playback-connect and says when each has finished, so
// the picker can close only then; lists the profile's other devices for it. A hand-over is not
// tied to the picker: it runs to its end even when the picker goes away meanwhile.
class DeviceHandOff : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::PlaybackConnectService *service READ connectService WRITE setConnectService
                   NOTIFY connectChanged)
    Q_PROPERTY(bool available READ available NOTIFY connectChanged)
    Q_PROPERTY(int pending READ pending NOTIFY pendingChanged)
    // The service's devices without this one, in the service's order, as rows: deviceId,
    // deviceName, platform ("web", "ios" or "mac").
    Q_PROPERTY(kestro::RowListModel *otherDevices READ otherDevices CONSTANT)
    Q_MOC_INCLUDE("services/playback/PlaybackConnectService.h")
    Q_MOC_INCLUDE("RowListModel.h")

public:
    explicit DeviceHandOff(QObject *parent = nullptr);

    PlaybackConnectService *connectService() const;
    void setConnectService(PlaybackConnectService *service);
    bool available() const { return !m_service.isNull(); }
    int pending() const { return m_pending; }
    RowListModel *otherDevices() const { return m_otherDevices; }

    // Playback moves to this device.
    Q_INVOKABLE void takeOver();
    // Playback moves to `device`: an object with deviceId, deviceName and platform (a row of
    // `otherDevices`).
    Q_INVOKABLE void transfer(const QVariantMap &device);

signals:
    void connectChanged();
    void pendingChanged();
    // One hand-over has returned.
    void finished();

private:
    friend struct DeviceHandOffAccess;
    void began();
    void ended();
    void updateOtherDevices();

    RowListModel *m_otherDevices;
    QPointer<PlaybackConnectService> m_service;
    QMetaObject::Connection m_devicesConnection;
    int m_pending = 0;
};

} // namespace kestro
