#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kestro {

class PlaybackConnectService;

// Runs the device picker's hand-overs on playback-connect and says when each has finished, so
// the picker can close only then. A hand-over is not tied to the picker: it runs to its end even
// when the picker goes away meanwhile.
class DeviceHandOff : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // A kestro::PlaybackConnectService; anything else counts as none.
    Q_PROPERTY(QObject *service READ connectService WRITE setConnectService NOTIFY connectChanged)
    Q_PROPERTY(bool available READ available NOTIFY connectChanged)
    Q_PROPERTY(int pending READ pending NOTIFY pendingChanged)

public:
    explicit DeviceHandOff(QObject *parent = nullptr);

    QObject *connectService() const;
    void setConnectService(QObject *service);
    bool available() const { return !m_service.isNull(); }
    int pending() const { return m_pending; }

    // Playback moves to this device.
    Q_INVOKABLE void takeOver();
    // Playback moves to `device`: a presence value of the service's `devices`, or an object with
    // deviceId, deviceName and platform.
    Q_INVOKABLE void transfer(const QVariant &device);

signals:
    void connectChanged();
    void pendingChanged();
    // One hand-over has returned.
    void finished();

private:
    friend struct DeviceHandOffAccess;
    void began();
    void ended();

    QPointer<PlaybackConnectService> m_service;
    int m_pending = 0;
};

} // namespace kestro
