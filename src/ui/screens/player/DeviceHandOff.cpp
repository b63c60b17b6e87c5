/*
 * Backs the device picker: it lists the connect service's devices other than this one and runs
 * take-over and transfer hand-overs, counting those in flight in m_pending. Each hand-over is a
 * detached free coroutine that holds QPointers to the service and to this helper. began raises the
 * count before the hand-over starts. ended, reached through DeviceHandOffAccess and only while the
 * helper lives, lowers the count and emits finished. setConnectService swaps the devicesChanged
 * connection and rebuilds the rows at once.
 */
#include "DeviceHandOff.h"

#include "RowListModel.h"

#include "base/Lifetime.h"
#include "services/playback/PlaybackConnectService.h"

#include <QVariantMap>

namespace kestro {

// Gives the free coroutines below access to the private ended.
struct DeviceHandOffAccess {
    static void ended(DeviceHandOff *handOff) { handOff->ended(); }
};

namespace {

// An empty deviceId, or a platform text that platformFromRawValue does not recognise, gives none,
// and transfer then does nothing.
std::optional<PlaybackDevicePresence> presenceFrom(const QVariantMap &map)
{
    const auto platform = platformFromRawValue(map.value(QStringLiteral("platform")).toString());
    const QString id = map.value(QStringLiteral("deviceId")).toString();
    if (id.isEmpty() || !platform)
        return std::nullopt;
    return PlaybackDevicePresence{id, map.value(QStringLiteral("deviceName")).toString(), *platform};
}

// Free coroutines with by-value parameters: the picker (and its helper) may go away while the
// hand-over runs; only a live helper hears of the end.
QCoro::Task<void> runTakeOver(QPointer<PlaybackConnectService> service, QPointer<DeviceHandOff> self)
{
    // With no service left, the hand-over goes straight to its end, so the pending count still
    // comes back down.
    if (service)
        co_await service->takeOverAsync();
    if (self)
        DeviceHandOffAccess::ended(self);
}

// The device is taken by value, so it does not depend on the picker's map once the coroutine
// suspends.
QCoro::Task<void> runTransfer(QPointer<PlaybackConnectService> service, PlaybackDevicePresence device,
                              QPointer<DeviceHandOff> self)
{
    if (service)
        co_await service->transferAsync(device);
    if (self)
        DeviceHandOffAccess::ended(self);
}

} // namespace

DeviceHandOff::DeviceHandOff(QObject *parent)
    : QObject(parent)
    , m_otherDevices(new RowListModel({"deviceId", "deviceName", "platform"}, this))
{
}

PlaybackConnectService *DeviceHandOff::connectService() const
{
    return m_service.data();
}

void DeviceHandOff::setConnectService(PlaybackConnectService *service)
{
    if (service == m_service.data())
        return;
    // The old service's devicesChanged must no longer rebuild these rows.
    disconnect(m_devicesConnection);
    m_service = service;
    if (service)
        m_devicesConnection =
            connect(service, &PlaybackConnectService::devicesChanged, this, &DeviceHandOff::updateOtherDevices);
    // Run on every change, so clearing the service empties the list.
    updateOtherDevices();
    emit connectChanged();
}

void DeviceHandOff::updateOtherDevices()
{
    QList<RowListModel::Row> rows;
    if (m_service) {
        for (const PlaybackDevicePresence &device : m_service->devices()) {
            if (device.deviceId != m_service->deviceId()) {
                rows.append({{"deviceId", device.deviceId},
                             {"deviceName", device.deviceName},
                             {"platform", device.platformText()}});
            }
        }
    }
    // Keyed: a device coming or going leaves the other rows, and the one with the keyboard focus,
    // in place.
    m_otherDevices->setRowsKeyed(rows, "deviceId");
}

void DeviceHandOff::takeOver()
{
    began();
    detach(runTakeOver(m_service, this));
}

void DeviceHandOff::transfer(const QVariantMap &device)
{
    const auto presence = presenceFrom(device);
    // An unusable row changes no count and emits no finished.
    if (!presence)
        return;
    began();
    detach(runTransfer(m_service, *presence, this));
}

void DeviceHandOff::began()
{
    ++m_pending;
    emit pendingChanged();
}

void DeviceHandOff::ended()
{
    --m_pending;
    emit pendingChanged();
    emit finished();
}

} // namespace kestro
