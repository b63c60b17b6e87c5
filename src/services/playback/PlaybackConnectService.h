#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "services/playback/PlaybackConnectPlayer.h"
#include "services/playback/PlaybackConnectRecords.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>

namespace kestro {

namespace backend {
class BackendClient;
class RealtimeChannel;
struct PostgresChange;
struct PresenceDiff;
} // namespace backend

class CatalogService;
class PlayerViewModel;
class UserDefaults;

// Links the application's player to the user's other devices. While bound to a profile it keeps
// the realtime channel "playback:<profile>" on which every online device of that profile announces
// itself (presence) and hears the changes of the profile's one "playback_sessions" row; it applies
// those rows to the local player (play here when the row names this device as active and
// playing, pause here when another device took over) and writes the row when the user plays
// here, every few seconds while playing, and when the user hands playback to a device.
//
// It outlasts faults on its own: a join that fails is tried again (capped, jittered backoff, and
// at once when realtime comes back); after every rejoin the row is read again before the
// heartbeat may write, because changes made while the channel was away were never heard; a row
// write for something done here that fails is tried again until it lands or a newer state
// replaces it (a heartbeat's, or a report of what plays here after a row's start, is not: the
// next beat writes afresh). Nothing of this interrupts playback or shows a message, except a
// transfer the user asked for: when its write fails, playback resumes here and `actionError` says
// why. Everything runs on the main thread.
//
// Presence entries are not authenticated: any client that can join the profile's channel may
// announce any device. That is how the shared protocol works (the other clients share the
// public topic), so the device list is informative only; nothing is played or written because a
// device announced itself.
class PlaybackConnectService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString deviceId READ deviceId CONSTANT)
    Q_PROPERTY(QString deviceName READ deviceName CONSTANT)
    Q_PROPERTY(QString platform READ platformText CONSTANT)
    // PlaybackDevicePresence values (deviceId, deviceName, platform), sorted by name.
    Q_PROPERTY(QVariantList devices READ deviceList NOTIFY devicesChanged)
    Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY sessionChanged)
    // A PlaybackSessionState, or undefined without a known row.
    Q_PROPERTY(QVariant session READ sessionValue NOTIFY sessionChanged)
    // The device that owns playback per the last known row; empty without one.
    Q_PROPERTY(QString activeDeviceId READ activeDeviceId NOTIFY sessionChanged)
    // The name of another device that is playing now; empty otherwise.
    Q_PROPERTY(QString remotePlayingDeviceName READ remotePlayingDeviceName NOTIFY remotePlayingDeviceNameChanged)
    // Why the last hand-over the user asked for failed (a Japanese line); empty otherwise.
    Q_PROPERTY(QString actionError READ actionError NOTIFY actionErrorChanged)

public:
    // `defaults` gives this device's stable id (created and stored on first use); `computerName`
    // its display name (see makeDeviceName). No network request is made here.
    PlaybackConnectService(backend::BackendClient &client, CatalogService &catalog, UserDefaults &defaults,
                           std::optional<QString> computerName = localComputerName(), QObject *parent = nullptr);
    ~PlaybackConnectService() override;

    // Takes the application's player (weakly) and installs its connect hook.
    void attach(PlayerViewModel *player);
    // The same for any player behind the port (tests drive a scripted one).
    void attach(PlaybackConnectPlayer *player);

    // Binds to the signed-in profile: a new profile tears the old binding down and connects;
    // the same profile while its channel exists changes nothing; none tears down.
    void bind(std::optional<QUuid> profileId);
    // Leaves the channel (and its presence), stops the heartbeat and forgets the row and the
    // last hand-over's message.
    void teardown();
    // For a sign-out, while the session still holds: when the row says this device plays (or a
    // play here may not have reached it yet), writes it stopped here, so that no later sign-in
    // starts that track by itself; then tears down. From its start nothing else is written: the
    // heartbeat stops, the player's events are dropped, and the writes already on their way
    // land before the stop does. A transfer on its way means another device takes over: no stop
    // then. Nothing is tried again, and a backend that does not answer holds the sign-out up for
    // signOutStopLimit at most, the wait for earlier writes included.
    QCoro::Task<void> stopBeforeSignOut();

    // This device becomes the active one: plays the loaded track (or the row's) here from the
    // current position and writes the row; with nothing to play, writes it paused. Nothing
    // during a sign-out's stop.
    QCoro::Task<void> takeOverAsync();
    // Pauses here and writes the row naming `device` as active and playing, with what played
    // here (an Apple Music song leaves the row's track as it is). It supersedes whatever this
    // device still held back to write. When the write fails, playback resumes here and
    // actionError says why; when the binding ends first, nothing resumes and nothing is said.
    // Nothing during a sign-out's stop.
    QCoro::Task<void> transferAsync(PlaybackDevicePresence device);

    // For views and the shell. A profile id text ("" = signed out).
    Q_INVOKABLE void bindProfile(const QString &profileId);
    // The device picker's two actions, started in the background.
    Q_INVOKABLE void takeOver();
    // `device`: an element of `devices`, or an object with deviceId, deviceName and platform.
    // This device's own entry means take-over.
    Q_INVOKABLE void transfer(const QVariant &device);

    QString deviceId() const { return m_deviceId; }
    QString deviceName() const { return m_deviceName; }
    PlaybackPlatform platform() const { return m_platform; }
    QString platformText() const { return platformRawValue(m_platform); }
    const QList<PlaybackDevicePresence> &devices() const { return m_devices; }
    QVariantList deviceList() const;
    bool isReady() const { return m_ready; }
    const std::optional<PlaybackSessionState> &session() const { return m_session; }
    bool hasSession() const { return m_session.has_value(); }
    QVariant sessionValue() const;
    QString activeDeviceId() const { return m_session ? m_session->activeDeviceId : QString(); }
    std::optional<QString> remotePlayingDevice() const;
    QString remotePlayingDeviceName() const { return remotePlayingDevice().value_or(QString()); }
    std::optional<QUuid> profileId() const { return m_profileId; }
    QString actionError() const { return m_actionError; }
    // Whether heartbeat writes wait: the channel is away, or the row is being read again.
    bool isHeartbeatHeld() const { return !m_channelJoined || m_readingRow; }
    // Whether this device's own row write is in flight (change events wait for it).
    bool isWriting() const { return m_writesInFlight > 0; }
    bool isApplyingRemote() const { return m_applyingRemote > 0; }

    // The position take-over starts from: the player's, or the row's without a loaded own track.
    qint64 currentPositionMs() const;

    // How often the heartbeat rewrites the row while this device plays (5 s).
    void setHeartbeatInterval(std::chrono::milliseconds interval) { m_heartbeatInterval = interval; }
    std::chrono::milliseconds heartbeatInterval() const { return m_heartbeatInterval; }
    // The wait before a failed join, row read or row write is tried again: `base`, doubled per
    // failure up to `cap`, jittered (2 s and 60 s).
    void setRetryDelays(std::chrono::milliseconds base, std::chrono::milliseconds cap)
    {
        m_retryBase = base;
        m_retryCap = cap;
    }
    // How long a sign-out waits for the row's stop (5 s).
    void setSignOutStopLimit(std::chrono::milliseconds limit) { m_signOutStopLimit = limit; }

signals:
    void devicesChanged();
    void readyChanged();
    void sessionChanged();
    void remotePlayingDeviceNameChanged();
    void actionErrorChanged();

private:
    QCoro::Task<void> connectChannel(QUuid profileId, quint64 generation);
    // Subscribes until joined, waiting between failures; false when the binding ended first.
    QCoro::Task<bool> joinWithRetry(QPointer<backend::RealtimeChannel> channel, quint64 generation);
    QCoro::Task<void> rejoinAfterClose(QPointer<backend::RealtimeChannel> channel, quint64 generation);
    void channelStateChanged(int state, quint64 generation);
    // Reads the profile's row (again after a failure, while the binding lasts) and applies it;
    // change events and heartbeat writes wait meanwhile. Asked again while it runs (the channel
    // came back), it reads once more before it is done.
    QCoro::Task<void> readStoredRow(QUuid profileId, quint64 generation);
    // Ends the running read, whose answer may predate a rejoin, with a new one.
    QCoro::Task<void> readRowAgain(QUuid profileId, quint64 generation);
    QCoro::Task<void> retryPause(int failures, CancellationToken token);
    void handlePresence();
    void enqueueChange(const backend::PostgresChange &change);
    void drainChanges();
    QCoro::Task<void> runDrain();
    QCoro::Task<void> handleChange(backend::PostgresChange change);
    QCoro::Task<void> applyRemote(PlaybackSessionState state);
    // Plays the track here from the position. `since`, for a row applied here: the serial of that
    // row; nothing starts when a newer state came, or the user played or paused here, meanwhile.
    QCoro::Task<void> playHere(qint64 trackId, qint64 positionMs, std::optional<quint64> since = std::nullopt);
    QCoro::Task<void> handleLocalEvent(PlayerConnectEvent event);
    // What a write says: something that happened here (a play, a pause, a take-over, a hand-over),
    // or only a report of what plays here (the heartbeat's, or the player's state after a row it
    // did not start as the row said). A row read while the first kind is on its way is older than
    // it; a report is not newer than what the channel missed, and is not tried again.
    enum class WriteKind { Action, Report };
    // Writes what the player reports, unless it is a pause while another device owns playback;
    // a playing event starts the heartbeat.
    QCoro::Task<void> publishLocal(PlayerConnectEvent event, WriteKind kind = WriteKind::Action);
    // What the player plays now, as it would report it (an Apple Music song counts as no own
    // track playing); none without a player.
    std::optional<PlayerConnectEvent> playerEvent() const;
    QCoro::Task<void> publish(std::optional<qint64> trackId, qint64 positionMs, bool isPlaying,
                              WriteKind kind = WriteKind::Action);
    // The row naming this device as the active one, stamped now.
    UpsertRow ownRow(std::optional<qint64> trackId, qint64 positionMs, bool isPlaying) const;
    // How a write ended: the last failure, or none when the row was written; and whether a newer
    // state (a later write, another device's row) came while it failed.
    struct WriteOutcome {
        std::exception_ptr failure;
        bool superseded = false;
    };
    // Writes the row; a failure is tried again with backoff while `retry` holds and no newer
    // state (a later write, another device's row) replaced it. `request` ends the request early.
    QCoro::Task<WriteOutcome> writeRow(UpsertRow row, bool retry,
                                       std::optional<CancellationToken> request = std::nullopt,
                                       WriteKind kind = WriteKind::Action);
    // Counts an own action's write of `generation` as ended, and reads the row again when it was
    // the last one that a dropped read was waiting for.
    void ownWriteEnded(quint64 generation);
    void readAgainIfOwed();
    // Whether the player plays `trackId` here now.
    bool playsHere(qint64 trackId) const;
    void startHeartbeat();
    QCoro::Task<void> runHeartbeat(CancellationToken token);
    void heartbeatPass();

    void setDevices(QList<PlaybackDevicePresence> devices);
    void setReady(bool ready);
    void setSession(std::optional<PlaybackSessionState> session);
    void setActionError(const QString &message);
    void rememberOwnWrite(const PlaybackSessionState &state);
    PlaybackDevicePresence ownPresence() const;
    PlaybackConnectPlayer *player() const { return m_player.data(); }
    bool isCurrent(quint64 generation) const { return generation == m_generation; }

    backend::BackendClient *m_client;
    CatalogService *m_catalog;
    QPointer<PlaybackConnectPlayer> m_player;
    QString m_deviceId;
    QString m_deviceName;
    PlaybackPlatform m_platform = PlaybackPlatform::Mac;
    QList<PlaybackDevicePresence> m_devices;
    std::optional<PlaybackSessionState> m_session;
    bool m_ready = false;
    QPointer<backend::RealtimeChannel> m_channel;
    std::optional<QUuid> m_profileId;

    // Bumped by every teardown: work started for an older binding stops at its next step.
    quint64 m_generation = 0;
    // Cancelled by teardown: the binding's requests, waits and heartbeat.
    std::unique_ptr<CancellationSource> m_binding;
    std::unique_ptr<CancellationSource> m_heartbeat;
    std::chrono::milliseconds m_heartbeatInterval{5000};
    std::chrono::milliseconds m_retryBase{2000};
    std::chrono::milliseconds m_retryCap{60000};
    std::chrono::milliseconds m_signOutStopLimit{5000};

    // Change events in arrival order, handled one at a time; held back while a write of this
    // device is in flight, so they are judged against the row that write returned.
    QList<backend::PostgresChange> m_changes;
    bool m_draining = false;
    bool m_readingRow = false;
    // The channel came back while the row was read: that read's answer may be older than the
    // outage, so it reads once more.
    bool m_readAgain = false;
    // The user played or paused here before the row was known (not yet joined, or the row being
    // read): once it is, the player's state is written instead of the row being applied.
    bool m_localEventHeld = false;
    int m_writesInFlight = 0;
    // Of those, the writes that hand playback to another device.
    int m_transfersInFlight = 0;
    // This binding's writes of actions here (heartbeats aside) that have not ended: on their way
    // or waiting to be tried again.
    int m_ownWritesPending = 0;
    // Bumped by every own write of this binding that landed.
    quint64 m_ownWritesLanded = 0;
    // The row read last was dropped for own writes that outran it, and none of them has landed
    // yet: when the last of them fails, the row is read again.
    bool m_rowOwed = false;
    // Woken when the last write in flight ends (a sign-out's stop waits for it).
    std::shared_ptr<CancellationSource> m_writesSettled;
    // Set by stopBeforeSignOut until the teardown it ends with.
    bool m_leaving = false;
    // The channel is joined now (it may drop and rejoin while bound); heartbeats wait otherwise.
    bool m_channelJoined = false;
    // A closed channel is being joined again.
    bool m_rejoining = false;
    // Bumped by every newer state (a write started here, another device's row applied): a failed
    // write of an older state stops trying.
    quint64 m_stateSerial = 0;
    // The serial of the latest write that names this device as the active one. While it is the
    // current serial, that write is the latest state, whatever the last row known here says.
    quint64 m_ownStateSerial = 0;
    QString m_actionError;

    // The last row applied here or written from here.
    std::optional<PlaybackSessionState> m_lastApplied;
    // The rows this device's latest writes returned: their change events, however late, are
    // echoes and move nothing.
    QList<PlaybackSessionState> m_ownWrites;
    int m_applyingRemote = 0;

    Lifetime m_lifetime;
};

} // namespace kestro
