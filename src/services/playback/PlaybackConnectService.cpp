#include "services/playback/PlaybackConnectService.h"

#include "backend/BackendClient.h"
#include "backend/realtime/RealtimeChannel.h"
#include "backend/realtime/RealtimeClient.h"
#include "base/Backoff.h"
#include "base/ErrorHelpers.h"
#include "base/Errors.h"
#include "base/IsoDate.h"
#include "base/Log.h"
#include "services/catalog/CatalogService.h"
#include "services/playback/PlayerViewModel.h"

#include <QDateTime>
#include <QHash>
#include <QMetaObject>
#include <QTimer>

#include <chrono>

namespace kestro {

using backend::PostgresChange;
using backend::PresenceDiff;
using backend::RealtimeChannel;

namespace {

const QString kTable = QStringLiteral("playback_sessions");
// How many of this device's own written rows are remembered to recognise their late echoes.
constexpr qsizetype kRememberedWrites = 8;
// Retries of many devices after one outage spread over ±20 % of their wait.
constexpr double kRetryJitter = 0.2;

// Leaves the channel (its presence goes with it) and releases it; results are not looked at.
QCoro::Task<void> releaseChannel(QPointer<backend::RealtimeClient> realtime, QPointer<RealtimeChannel> channel)
{
    if (!channel)
        co_return;
    try {
        auto leaving = channel->unsubscribe();
        co_await std::move(leaving);
    } catch (...) {
        log::dropped(log::playbackConnect(), "leaving the playback channel");
    }
    if (realtime && channel)
        realtime->removeChannel(channel);
}

// Lets the service drive the application's player. A child of the player, so it goes with it and
// the service's weak reference then reads as "no player attached".
class PlayerViewModelConnector final : public PlaybackConnectPlayer {
public:
    explicit PlayerViewModelConnector(PlayerViewModel *player)
        : PlaybackConnectPlayer(player)
        , m_player(player)
    {
    }

    std::optional<Track> currentTrack() const override { return m_player->currentTrack(); }
    QList<Track> queue() const override { return m_player->queue(); }
    bool isPlaying() const override { return m_player->isPlaying(); }
    double currentTime() const override { return m_player->currentTime(); }
    void seek(double seconds) override { m_player->seek(seconds); }
    void togglePlayPause() override { m_player->togglePlayPause(); }
    QCoro::Task<void> play(Track track, QList<Track> queue) override
    {
        return m_player->playHandedOver(std::move(track), std::move(queue));
    }
    void pauseForRemote() override { m_player->pauseForRemote(); }
    void setConnectHook(ConnectHook hook) override { m_player->setConnectHook(std::move(hook)); }

private:
    PlayerViewModel *m_player;
};

double secondsFromMilliseconds(qint64 ms)
{
    return static_cast<double>(ms) / 1000.0;
}

} // namespace

PlaybackConnectService::PlaybackConnectService(backend::BackendClient &client, CatalogService &catalog,
                                               UserDefaults &defaults, std::optional<QString> computerName,
                                               QObject *parent)
    : QObject(parent)
    , m_client(&client)
    , m_catalog(&catalog)
    , m_deviceId(loadOrCreateDeviceId(defaults))
    , m_deviceName(makeDeviceName(computerName))
{
    m_binding = std::make_unique<CancellationSource>(m_lifetime.token());
}

PlaybackConnectService::~PlaybackConnectService()
{
    m_binding->cancel();
    if (m_channel) {
        disconnect(m_channel, nullptr, this, nullptr);
        // Leaving without waiting still takes this device's presence off the channel.
        m_client->realtime().removeChannel(m_channel);
    }
}

void PlaybackConnectService::attach(PlayerViewModel *player)
{
    attach(player ? new PlayerViewModelConnector(player) : nullptr);
}

void PlaybackConnectService::attach(PlaybackConnectPlayer *player)
{
    m_player = player;
    if (!player)
        return;
    QPointer<PlaybackConnectService> self(this);
    player->setConnectHook([self](const PlayerConnectEvent &event) {
        if (!self)
            return;
        // What the service itself has the player do (a remote start, a take-over, a hand-off)
        // is no event of the user's. Judged now, while the flag says so: the start of a handed-
        // over track, handled a moment later, would be written with the position the track had
        // before the service moved it.
        if (self->isApplyingRemote())
            return;
        // A task of its own, run after the player's current step.
        QMetaObject::invokeMethod(
            self.data(),
            [self, event] {
                if (self)
                    detach(self->handleLocalEvent(event));
            },
            Qt::QueuedConnection);
    });
}

// --- binding -----------------------------------------------------------------------------------

void PlaybackConnectService::bind(std::optional<QUuid> profileId)
{
    if (profileId && profileId->isNull())
        profileId.reset();
    if (!profileId) {
        teardown();
        return;
    }
    if (m_profileId == profileId && m_channel)
        return;
    teardown();
    m_profileId = profileId;
    detach(connectChannel(*profileId, m_generation));
}

void PlaybackConnectService::bindProfile(const QString &profileId)
{
    if (profileId.isEmpty()) {
        bind(std::nullopt);
        return;
    }
    bind(QUuid::fromString(profileId));
}

void PlaybackConnectService::teardown()
{
    ++m_generation;
    if (m_heartbeat) {
        m_heartbeat->cancel();
        m_heartbeat.reset();
    }
    m_binding->cancel();
    m_binding = std::make_unique<CancellationSource>(m_lifetime.token());
    m_changes.clear();
    m_readingRow = false;
    m_readAgain = false;
    m_localEventHeld = false;
    m_leaving = false;
    m_channelJoined = false;
    m_rejoining = false;
    ++m_stateSerial;
    // Writes of the old binding still on their way end uncounted.
    m_ownWritesPending = 0;
    m_rowOwed = false;
    if (m_channel) {
        disconnect(m_channel, nullptr, this, nullptr);
        detach(releaseChannel(&m_client->realtime(), m_channel));
    }
    m_channel = nullptr;
    m_profileId.reset();
    setDevices({});
    setSession(std::nullopt);
    setReady(false);
    // A failed hand-over of this binding is nobody's business after it, least of all the next
    // account's.
    setActionError({});
    m_lastApplied.reset();
    m_ownWrites.clear();
}

QCoro::Task<void> PlaybackConnectService::connectChannel(QUuid profileId, quint64 generation)
{
    const CancellationToken alive = m_lifetime.token();

    backend::RealtimeChannelConfig config;
    config.presenceKey = m_deviceId;
    QPointer<RealtimeChannel> channel = m_client->realtime().channel(playbackChannelName(profileId), config);
    m_channel = channel;
    // Both streams are listened to before the join, so nothing that follows it is missed.
    connect(channel, &RealtimeChannel::presenceChanged, this, [this, generation] {
        if (isCurrent(generation))
            handlePresence();
    });
    channel->onPostgresChanges({QStringLiteral("*"), QStringLiteral("public"), kTable, playbackChangeFilter(profileId)});
    connect(channel, &RealtimeChannel::postgresChange, this, [this, generation](const PostgresChange &change) {
        if (isCurrent(generation))
            enqueueChange(change);
    });

    connect(channel, &RealtimeChannel::stateChanged, this, [this, generation](RealtimeChannel::State state) {
        channelStateChanged(int(state), generation);
    });

    // Every step below first checks that this binding is still the current one: a teardown or
    // a re-bind meanwhile has already released the channel, and nothing of the old profile may
    // reach the views or the player.
    auto joining = joinWithRetry(channel, generation);
    const bool joined = co_await m_lifetime(std::move(joining));
    if (!joined || alive.isCancelled() || !isCurrent(generation) || !channel)
        co_return;

    try {
        auto tracking = channel->track(ownPresence().toJson());
        co_await m_lifetime(std::move(tracking));
    } catch (...) {
        if (alive.isCancelled())
            co_return;
        log::dropped(log::playbackConnect(), "announcing this device");
    }
    if (!isCurrent(generation))
        co_return;

    QList<PlaybackDevicePresence> devices = m_devices;
    devices.removeIf([this](const PlaybackDevicePresence &device) { return device.deviceId == m_deviceId; });
    devices.append(ownPresence());
    sortDevicesByName(devices);
    setDevices(std::move(devices));
    m_channelJoined = channel->isJoined();
    setReady(true);

    auto reading = readStoredRow(profileId, generation);
    co_await m_lifetime(std::move(reading));
}

QCoro::Task<bool> PlaybackConnectService::joinWithRetry(QPointer<RealtimeChannel> channel, quint64 generation)
{
    const CancellationToken alive = m_lifetime.token();
    const CancellationToken binding = m_binding->token();
    for (int failures = 1;; ++failures) {
        try {
            auto joining = channel->subscribe(binding);
            co_await m_lifetime(std::move(joining));
            co_return true;
        } catch (...) {
            if (alive.isCancelled() || !isCurrent(generation) || !channel)
                co_return false;
            // Not joined: the binding stays and keeps trying, so the hand-off is not lost for
            // the whole session to one outage at sign-in.
            qCDebug(log::playbackConnect) << "joining the playback channel failed, attempt" << failures << "-"
                                          << log::describeForLog(std::current_exception());
        }
        try {
            auto pausing = retryPause(failures, binding);
            co_await m_lifetime(std::move(pausing));
        } catch (...) {
            co_return false;   // the binding ended
        }
        if (alive.isCancelled() || !isCurrent(generation) || !channel)
            co_return false;
    }
}

QCoro::Task<void> PlaybackConnectService::retryPause(int failures, CancellationToken token)
{
    // Realtime coming back is the moment to try again, whatever the backoff still says.
    CancellationSource wake(token);
    const QMetaObject::Connection back = connect(&m_client->realtime(), &backend::RealtimeClient::statusChanged, this,
                                                 [&wake](backend::RealtimeClient::Status status) {
                                                     if (status == backend::RealtimeClient::Status::Connected)
                                                         wake.cancel();
                                                 });
    try {
        co_await sleepFor(backoffDelay(failures, m_retryBase, m_retryCap, kRetryJitter), wake.token());
    } catch (const CancelledError &) {
        // Woken early: by realtime coming back, or by the end of the binding (checked below).
    }
    QObject::disconnect(back);
    token.throwIfCancelled();
}

void PlaybackConnectService::channelStateChanged(int state, quint64 generation)
{
    // Before the first join, connectChannel() drives the channel itself.
    if (!isCurrent(generation) || !m_ready)
        return;
    if (state == int(RealtimeChannel::State::Joined)) {
        if (m_channelJoined)
            return;
        m_channelJoined = true;
        // Whatever changed while the channel was away was never heard: read the row again
        // before the heartbeat may write over another device's take-over.
        if (m_profileId)
            detach(readStoredRow(*m_profileId, generation));
        return;
    }
    m_channelJoined = false;
    // The server closed the channel for good (it does not rejoin by itself): join it again.
    if (state == int(RealtimeChannel::State::Closed) && m_channel && !m_rejoining)
        detach(rejoinAfterClose(m_channel, generation));
}

QCoro::Task<void> PlaybackConnectService::rejoinAfterClose(QPointer<RealtimeChannel> channel, quint64 generation)
{
    const CancellationToken alive = m_lifetime.token();
    m_rejoining = true;
    try {
        auto pausing = retryPause(1, m_binding->token());
        co_await m_lifetime(std::move(pausing));
    } catch (...) {
        co_return;   // the binding ended (teardown resets the flag)
    }
    if (!isCurrent(generation) || !channel)
        co_return;
    auto joining = joinWithRetry(channel, generation);
    const bool joined = co_await m_lifetime(std::move(joining));
    if (alive.isCancelled() || !isCurrent(generation))
        co_return;
    m_rejoining = false;
    Q_UNUSED(joined)
}

QCoro::Task<void> PlaybackConnectService::readStoredRow(QUuid profileId, quint64 generation)
{
    const CancellationToken alive = m_lifetime.token();
    const CancellationToken binding = m_binding->token();
    if (m_readingRow) {
        // A read already runs. Its answer may predate what this one was asked for (the channel
        // went away and came back since it was sent): it asks once more before it is done.
        m_readAgain = true;
        co_return;
    }
    // Change events wait until the stored row is applied, so an older read never overrides
    // them; heartbeat writes wait too.
    m_readingRow = true;
    // Writes of this device's own are newer than anything the read can return: one on its way or
    // waiting to be tried again as the read starts (a play made while the channel was away), and
    // one that starts while it runs (a hand-over or take-over the user asked for, which moves the
    // serial on).
    const quint64 serialBefore = m_stateSerial;
    const bool ownWritePending = m_ownWritesPending > 0;
    const quint64 landedBefore = m_ownWritesLanded;
    m_rowOwed = false;
    std::optional<PlaybackSessionState> stored;
    for (int failures = 1;; ++failures) {
        try {
            // Whatever was asked for until now, this request answers.
            m_readAgain = false;
            backend::Query query = m_client->from(kTable);
            query.select(QStringLiteral("*")).eq(QStringLiteral("profile_id"), uppercaseUuidText(profileId)).limit(1);
            auto reading = query.execute(binding);
            const QJsonArray rows = co_await m_lifetime(std::move(reading));
            if (!rows.isEmpty()) {
                try {
                    if (!rows.first().isObject())
                        throw DecodeError(QStringLiteral("a playback session row is not an object"));
                    stored = PlaybackSessionState::fromRow(PlaybackSessionRow::fromJson(rows.first().toObject()));
                } catch (const DecodeError &error) {
                    // Another client's malformed row counts as no row; a new write replaces it.
                    qCDebug(log::playbackConnect) << "skipped a playback session row that does not decode:" << error.what();
                }
            }
            break;
        } catch (...) {
            if (alive.isCancelled() || !isCurrent(generation))
                co_return;
            qCDebug(log::playbackConnect) << "reading the playback session row failed, attempt" << failures << "-"
                                          << log::describeForLog(std::current_exception());
        }
        try {
            auto pausing = retryPause(failures, binding);
            co_await m_lifetime(std::move(pausing));
        } catch (...) {
            co_return;   // the binding ended; teardown reset the gate
        }
        if (alive.isCancelled() || !isCurrent(generation))
            co_return;
    }
    if (!isCurrent(generation))
        co_return;
    if (m_readAgain) {
        // Asked again since this answer was sent.
        co_await readRowAgain(profileId, generation);
        co_return;
    }
    // Outrun by a write, the row read is older than that write: its answer sets the known state,
    // and applying the row would play here what was just handed away, or pause what the user
    // just played. Should none of those writes land, nothing else would ever say what the row
    // holds: it is read again then.
    if (ownWritePending || m_stateSerial != serialBefore) {
        stored.reset();
        m_rowOwed = m_ownWritesLanded == landedBefore;
    }
    bool held = std::exchange(m_localEventHeld, false);
    if (held) {
        // The user played or paused here while the row was unknown: that is newer than what the
        // row says, so the row is only taken as the known state and the player's is written.
        if (stored) {
            setSession(*stored);
            m_lastApplied = *stored;
            ++m_stateSerial;
        }
    } else if (stored) {
        try {
            auto applying = applyRemote(*stored);
            co_await m_lifetime(std::move(applying));
        } catch (...) {
            if (alive.isCancelled())
                co_return;
            log::dropped(log::playbackConnect(), "applying the stored session");
        }
        if (!isCurrent(generation))
            co_return;
        if (m_readAgain) {
            // The channel came back while the row was applied.
            co_await readRowAgain(profileId, generation);
            co_return;
        }
        // A play or pause made while the row's own write was on its way: it came after the row,
        // so the player's state is written over it.
        held = std::exchange(m_localEventHeld, false);
    }
    m_readingRow = false;
    if (held) {
        if (const std::optional<PlayerConnectEvent> event = playerEvent()) {
            try {
                auto publishing = publishLocal(*event);
                co_await m_lifetime(std::move(publishing));
            } catch (...) {
                if (alive.isCancelled())
                    co_return;
                log::dropped(log::playbackConnect(), "publishing what played before the row was known");
            }
        }
        if (!isCurrent(generation))
            co_return;
    }
    readAgainIfOwed();
    drainChanges();
}

QCoro::Task<void> PlaybackConnectService::readRowAgain(QUuid profileId, quint64 generation)
{
    // A read of its own takes over, as if the one before had not been made: what was held
    // meanwhile is its to settle.
    m_readingRow = false;
    auto again = readStoredRow(profileId, generation);
    co_await m_lifetime(std::move(again));
}

// --- presence ----------------------------------------------------------------------------------

void PlaybackConnectService::handlePresence()
{
    if (!m_channel)
        return;
    // Rebuilt from the channel's merged state rather than from the diff alone: a peer that
    // announces itself again arrives as a join and a leave of the same key in one diff, and
    // must stay listed.
    QHash<QString, PlaybackDevicePresence> byId;
    const backend::PresenceMap &state = m_channel->presenceState();
    for (auto it = state.constBegin(); it != state.constEnd(); ++it) {
        for (const QJsonObject &meta : it.value()) {
            try {
                const PlaybackDevicePresence device = PlaybackDevicePresence::fromJson(meta);
                byId.insert(device.deviceId, device);
            } catch (const DecodeError &error) {
                // Another client's malformed entry: leave it out, keep the rest.
                qCDebug(log::playbackConnect) << "skipped a presence entry that does not decode:" << error.what();
            }
        }
    }
    const PlaybackDevicePresence own = ownPresence();
    byId.insert(own.deviceId, own);
    QList<PlaybackDevicePresence> devices = byId.values();
    sortDevicesByName(devices);
    setDevices(std::move(devices));
}

// --- remote changes ----------------------------------------------------------------------------

void PlaybackConnectService::enqueueChange(const PostgresChange &change)
{
    m_changes.append(change);
    drainChanges();
}

void PlaybackConnectService::drainChanges()
{
    if (m_draining || m_writesInFlight > 0 || m_readingRow || m_changes.isEmpty())
        return;
    m_draining = true;
    detach(runDrain());
}

QCoro::Task<void> PlaybackConnectService::runDrain()
{
    const CancellationToken alive = m_lifetime.token();
    // One event at a time, each finished (a remote start included) before the next is read.
    while (!m_changes.isEmpty() && m_writesInFlight == 0 && !m_readingRow) {
        PostgresChange change = m_changes.takeFirst();
        try {
            auto handling = handleChange(std::move(change));
            co_await m_lifetime(std::move(handling));
        } catch (...) {
            if (alive.isCancelled())
                co_return;
            log::dropped(log::playbackConnect(), "applying a playback session change");
        }
        if (alive.isCancelled())
            co_return;
    }
    m_draining = false;
}

QCoro::Task<void> PlaybackConnectService::handleChange(PostgresChange change)
{
    if (change.type != QLatin1String("INSERT") && change.type != QLatin1String("UPDATE"))
        co_return;   // a deleted row leaves the last known state as it is
    PlaybackSessionState state;
    try {
        state = PlaybackSessionState::fromRow(PlaybackSessionRow::fromJson(change.record));
    } catch (const DecodeError &error) {
        qCDebug(log::playbackConnect) << "skipped a playback session change that does not decode:" << error.what();
        co_return;
    }
    // The echo of an earlier write of this device, arriving after something newer: applying it
    // would move the player back to a position it has long left.
    if (m_ownWrites.contains(state) && m_lastApplied != state)
        co_return;
    auto applying = applyRemote(std::move(state));
    co_await std::move(applying);
}

QCoro::Task<void> PlaybackConnectService::applyRemote(PlaybackSessionState state)
{
    const CancellationToken alive = m_lifetime.token();
    setSession(state);
    m_rowOwed = false;
    // Already applied or written here. The whole row is compared, not only its time: the time
    // has whole seconds, and another device's write in the same second must still count.
    if (m_lastApplied == state)
        co_return;
    m_lastApplied = state;
    // A newer state than any write of ours still waiting to be tried again.
    const quint64 serial = ++m_stateSerial;

    if (state.activeDeviceId == m_deviceId) {
        // Active here but paused, or without a track: nothing to start, and nothing to pause.
        if (!state.isPlaying || !state.trackId)
            co_return;
        const quint64 generation = m_generation;
        ++m_applyingRemote;
        try {
            auto playing = playHere(*state.trackId, state.positionMs, serial);
            co_await m_lifetime(std::move(playing));
        } catch (...) {
            if (alive.isCancelled())
                co_return;
            log::dropped(log::playbackConnect(), "playing the row's track here");
        }
        --m_applyingRemote;
        if (!isCurrent(generation) || isApplyingRemote())
            co_return;
        // The row says this device plays its track. When the player does otherwise (the track
        // could not be fetched or started, or the user chose something else meanwhile), the row
        // is written from the player: it says what really plays here. Only a report, as a beat
        // is: one attempt, so that it neither holds newer rows back nor lands over them later.
        const std::optional<PlayerConnectEvent> event = playerEvent();
        if (!event)
            co_return;
        if (event->trackId == state.trackId && event->isPlaying) {
            // Playing here now: the row's position is kept fresh from here on, as after a start
            // of the user's (the player's own report of this start was not ours to write).
            startHeartbeat();
            co_return;
        }
        try {
            auto publishing = publishLocal(*event, WriteKind::Report);
            co_await m_lifetime(std::move(publishing));
        } catch (...) {
            if (alive.isCancelled())
                co_return;
            log::dropped(log::playbackConnect(), "publishing what plays after the row's start");
        }
        co_return;
    }

    ++m_applyingRemote;
    if (auto *p = player())
        p->pauseForRemote();
    --m_applyingRemote;
}

QCoro::Task<void> PlaybackConnectService::playHere(qint64 trackId, qint64 positionMs, std::optional<quint64> since)
{
    const CancellationToken alive = m_lifetime.token();
    const CancellationToken binding = m_binding->token();
    const quint64 generation = m_generation;
    PlaybackConnectPlayer *p = player();
    if (!p)
        co_return;

    const auto loaded = p->currentTrack();
    if (loaded && loaded->id == trackId) {
        p->seek(secondsFromMilliseconds(positionMs));
        if (!p->isPlaying())
            p->togglePlayPause();
        co_return;
    }

    const bool wasPlaying = p->isPlaying();
    Track track;
    try {
        auto fetching = m_catalog->fetchTrack(trackId, binding);
        track = co_await m_lifetime(std::move(fetching));
    } catch (...) {
        // Not playable here: nothing starts, nothing is shown.
        if (!alive.isCancelled())
            log::dropped(log::playbackConnect(), "fetching the row's track");
        co_return;
    }
    if (!isCurrent(generation) || !(p = player()))
        co_return;
    if (since) {
        // The fetch can take long. A newer state heard or written meanwhile (a hand-over to another
        // device, another device's take-over) has the last word; so has a play or pause the user
        // made here meanwhile, which the player did not report while the row was applied.
        const std::optional<Track> now = p->currentTrack();
        const bool sameTrack = now ? loaded && loaded->id == now->id : !loaded;
        if (m_stateSerial != *since || !sameTrack || p->isPlaying() != wasPlaying)
            co_return;
    }

    QList<Track> queue = p->queue();
    if (queue.isEmpty())
        queue = {track};
    try {
        auto starting = p->play(track, queue);
        co_await m_lifetime(std::move(starting));
    } catch (...) {
        if (alive.isCancelled())
            co_return;
        log::dropped(log::playbackConnect(), "starting the row's track here");
    }
    if (!isCurrent(generation) || !(p = player()))
        co_return;
    const auto current = p->currentTrack();
    if (!current || current->id != trackId)
        co_return; // something else was started meanwhile; leave it alone
    // The player keeps a position asked for before the media has arrived, so it is set now and
    // nothing waits for the download. Nor is the track resumed afterwards: the player started it,
    // and a pause the user makes while it arrives stays.
    p->seek(secondsFromMilliseconds(positionMs));
}

// --- writing -----------------------------------------------------------------------------------

QCoro::Task<void> PlaybackConnectService::handleLocalEvent(PlayerConnectEvent event)
{
    // During a sign-out's stop nothing is held either: the binding ends with the stop.
    if (!m_profileId || m_applyingRemote > 0 || m_leaving)
        co_return;
    if (!m_ready || m_readingRow) {
        // Whatever the row says was written before this: once it is known, the player's state
        // is written over it instead of the row moving the player (see readStoredRow).
        m_localEventHeld = true;
        co_return;
    }
    auto publishing = publishLocal(event);
    co_await std::move(publishing);
}

QCoro::Task<void> PlaybackConnectService::publishLocal(PlayerConnectEvent event, WriteKind kind)
{
    // A pause while another device owns playback is not ours to write; a start always is. Nor does
    // it own playback while a write of ours that names this device is the latest state, landed or
    // not: the pause follows that play, which would otherwise land after it and say this device
    // plays while it is paused.
    if (!event.isPlaying && m_session && m_session->activeDeviceId != m_deviceId && m_ownStateSerial != m_stateSerial)
        co_return;
    const CancellationToken alive = m_lifetime.token();
    const quint64 generation = m_generation;
    try {
        auto publishing = publish(event.trackId, event.positionMs, event.isPlaying, kind);
        co_await m_lifetime(std::move(publishing));
    } catch (...) {
        if (alive.isCancelled())
            co_return;
        log::dropped(log::playbackConnect(), "publishing a player event");
    }
    if (event.isPlaying && isCurrent(generation))
        startHeartbeat();
}

std::optional<PlayerConnectEvent> PlaybackConnectService::playerEvent() const
{
    PlaybackConnectPlayer *p = player();
    if (!p)
        return std::nullopt;
    const std::optional<Track> track = p->currentTrack();
    PlayerConnectEvent event;
    if (track)
        event.trackId = track->id;
    event.positionMs = currentPositionMs();
    event.isPlaying = track && p->isPlaying();
    return event;
}

UpsertRow PlaybackConnectService::ownRow(std::optional<qint64> trackId, qint64 positionMs, bool isPlaying) const
{
    UpsertRow row;
    row.profileId = m_profileId.value_or(QUuid());
    row.activeDeviceId = m_deviceId;
    row.activeDeviceName = m_deviceName;
    row.activePlatform = m_platform;
    row.trackId = trackId;
    row.positionMs = positionMs;
    row.isPlaying = isPlaying;
    row.updatedAt = formatIsoDate(QDateTime::currentDateTimeUtc());
    return row;
}

QCoro::Task<void> PlaybackConnectService::publish(std::optional<qint64> trackId, qint64 positionMs, bool isPlaying,
                                                  WriteKind kind)
{
    // A sign-out's stop is the last word of this binding.
    if (!m_profileId || m_leaving)
        co_return;
    // A failed report is not tried again: the next beat checks anew whether this device still
    // plays here and may write. A retry would not, and could land over another device's take-over
    // that the channel, away meanwhile, never heard (or that waits behind the retry to be applied).
    const bool retry = kind == WriteKind::Action;
    auto writing = writeRow(ownRow(trackId, positionMs, isPlaying), retry, std::nullopt, kind);
    co_await std::move(writing);
}

QCoro::Task<void> PlaybackConnectService::stopBeforeSignOut()
{
    const CancellationToken alive = m_lifetime.token();
    const quint64 generation = m_generation;
    // Nothing written after the stop may say playing again: the heartbeat ends here, the
    // player's events are dropped, and a failed write waiting to be tried again gives up.
    m_leaving = true;
    if (m_heartbeat) {
        m_heartbeat->cancel();
        m_heartbeat.reset();
    }
    ++m_stateSerial;
    // Tied to the binding: when the sign-out goes on without this step, its teardown ends it.
    CancellationSource giveUp(m_binding->token());
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, this, [&giveUp] { giveUp.cancel(); });
    limit.start(m_signOutStopLimit);
    // A transfer on its way names another device: a stop landing after it would pause that one.
    bool transferring = m_transfersInFlight > 0;

    // Writes already on their way land first: the server may take two requests in either order,
    // and the stop has to be the last one. The same limit covers this wait and the stop.
    if (m_writesInFlight > 0) {
        const auto settled = std::make_shared<CancellationSource>(giveUp.token());
        m_writesSettled = settled;
        try {
            auto waiting = sleepFor(m_signOutStopLimit, settled->token());
            co_await m_lifetime(std::move(waiting));
        } catch (const CancelledError &) {
            // Settled, out of time, torn down or gone: told apart below.
        }
        if (alive.isCancelled())
            co_return;
        if (m_writesSettled == settled)
            m_writesSettled.reset();
    }
    if (!isCurrent(generation))
        co_return; // torn down meanwhile: the sign-out went on without this step
    transferring = transferring || m_transfersInFlight > 0;

    PlaybackConnectPlayer *p = player();
    const std::optional<Track> loaded = p ? p->currentTrack() : std::nullopt;
    const bool activeHere = !m_session || m_session->activeDeviceId == m_deviceId;
    // The row may not say so yet when a play here is still being written.
    const bool playing = (m_session && m_session->isPlaying) || (loaded && p->isPlaying());
    const bool settledInTime = m_writesInFlight == 0 && !giveUp.isCancelled();
    if (m_ready && m_profileId && activeHere && playing && settledInTime && !transferring) {
        // Not tried again, and not waited for long: the user asked to leave, and a sign-out that
        // hangs on an unanswered write is worse than a row that still says this device plays.
        auto writing = writeRow(
            ownRow(loaded ? std::optional<qint64>(loaded->id) : std::nullopt, currentPositionMs(), false), false,
            giveUp.token());
        const WriteOutcome outcome = co_await m_lifetime(std::move(writing));
        if (outcome.failure)
            log::dropped(log::playbackConnect(), "writing the stop before signing out", outcome.failure);
    }
    // Unbound at once (what is still on its way is cancelled with the binding), unless the
    // sign-out already went on and the shell has bound anew.
    if (isCurrent(generation))
        teardown();
}

QCoro::Task<PlaybackConnectService::WriteOutcome>
PlaybackConnectService::writeRow(UpsertRow row, bool retry, std::optional<CancellationToken> request, WriteKind kind)
{
    const CancellationToken alive = m_lifetime.token();
    const quint64 generation = m_generation;
    const CancellationToken binding = m_binding->token();
    const quint64 serial = ++m_stateSerial;
    if (row.activeDeviceId == m_deviceId)
        m_ownStateSerial = serial;
    const bool action = kind == WriteKind::Action;
    if (action)
        ++m_ownWritesPending;
    const auto ended = [this, generation, action] {
        if (action)
            ownWriteEnded(generation);
    };
    std::exception_ptr failure;
    for (int failures = 1;; ++failures) {
        ++m_writesInFlight;
        std::optional<PlaybackSessionState> written;
        failure = nullptr;
        try {
            backend::Query query = m_client->from(kTable);
            query.upsert(row.toJson(), backend::UpsertOptions{QStringLiteral("profile_id")}).select(QStringLiteral("*"));
            // Tied to the binding: nothing of it lands after a teardown (a sign-out's stop waits
            // for what is on its way, so a pause written just before it still lands).
            auto sending = query.single(request.value_or(binding));
            const QJsonObject stored = co_await m_lifetime(std::move(sending));
            written = PlaybackSessionState::fromRow(PlaybackSessionRow::fromJson(stored));
        } catch (...) {
            if (alive.isCancelled())
                co_return WriteOutcome{std::current_exception()};
            failure = std::current_exception();
        }
        // The server's row (its time, not the one sent) is what the echo will carry.
        if (written && isCurrent(generation)) {
            setSession(*written);
            m_lastApplied = *written;
            rememberOwnWrite(*written);
            ++m_ownWritesLanded;
            m_rowOwed = false;
        }
        --m_writesInFlight;
        if (m_writesInFlight == 0 && m_writesSettled)
            std::exchange(m_writesSettled, nullptr)->cancel();
        drainChanges();
        if (!failure) {
            ended();
            co_return WriteOutcome{};
        }

        const bool superseded = serial != m_stateSerial;
        qCDebug(log::playbackConnect) << "writing the playback session row failed, attempt" << failures << "-"
                                      << log::describeForLog(failure) << (retry && !superseded ? "; trying again" : "");
        if (!retry || superseded || !isCurrent(generation)) {
            ended();
            co_return WriteOutcome{failure, superseded};
        }
        // While this waits, change events flow again: another device's newer row replaces
        // this state (the serial moves on) instead of being overwritten by it.
        try {
            co_await sleepFor(backoffDelay(failures, m_retryBase, m_retryCap, kRetryJitter), m_binding->token());
        } catch (const CancelledError &) {
            // The binding ended, or the service is gone.
            if (!alive.isCancelled())
                ended();
            co_return WriteOutcome{failure};
        }
        if (alive.isCancelled())
            co_return WriteOutcome{failure};
        if (!isCurrent(generation) || serial != m_stateSerial) {
            ended();
            co_return WriteOutcome{failure, serial != m_stateSerial};
        }
        row.updatedAt = formatIsoDate(QDateTime::currentDateTimeUtc());
    }
}

void PlaybackConnectService::ownWriteEnded(quint64 generation)
{
    if (!isCurrent(generation))
        return; // counted afresh since the teardown
    --m_ownWritesPending;
    readAgainIfOwed();
}

void PlaybackConnectService::readAgainIfOwed()
{
    // Writes still on their way may land and say it; a read running, or the one the rejoin
    // makes, settles it; a sign-out's stop is the binding's last word.
    if (!m_rowOwed || m_ownWritesPending > 0 || m_readingRow || !m_ready || !m_channelJoined || !m_profileId
        || m_leaving)
        return;
    m_rowOwed = false;
    detach(readStoredRow(*m_profileId, m_generation));
}

void PlaybackConnectService::startHeartbeat()
{
    if (m_leaving)
        return;
    if (m_heartbeat)
        m_heartbeat->cancel();
    m_heartbeat = std::make_unique<CancellationSource>(m_binding->token());
    detach(runHeartbeat(m_heartbeat->token()));
}

QCoro::Task<void> PlaybackConnectService::runHeartbeat(CancellationToken token)
{
    const CancellationToken alive = m_lifetime.token();
    while (!token.isCancelled()) {
        try {
            co_await sleepFor(m_heartbeatInterval, token);
        } catch (const CancelledError &) {
            co_return;   // replaced by a newer heartbeat, or the binding ended
        }
        if (alive.isCancelled())
            co_return;
        // While the channel is away (or the row is read again after it came back) another
        // device may have taken over unheard: writing now would take playback back from it.
        if (isHeartbeatHeld())
            continue;
        PlaybackConnectPlayer *p = player();
        const bool activeHere = !m_session || m_session->activeDeviceId == m_deviceId;
        if (!m_ready || !activeHere || m_applyingRemote > 0 || m_leaving || !p || !p->isPlaying())
            continue;
        const auto track = p->currentTrack();
        if (!track)
            continue;   // Apple Music plays here: not published
        try {
            auto publishing = publish(track->id, positionMsFromSeconds(p->currentTime()), true, WriteKind::Report);
            co_await m_lifetime(std::move(publishing));
        } catch (...) {
            if (alive.isCancelled())
                co_return;
            log::dropped(log::playbackConnect(), "publishing a heartbeat");
        }
    }
}

qint64 PlaybackConnectService::currentPositionMs() const
{
    PlaybackConnectPlayer *p = player();
    if (!p || !p->currentTrack())
        return m_session ? m_session->positionMs : 0;
    return positionMsFromSeconds(p->currentTime());
}

bool PlaybackConnectService::playsHere(qint64 trackId) const
{
    PlaybackConnectPlayer *p = player();
    if (!p || !p->isPlaying())
        return false;
    const std::optional<Track> track = p->currentTrack();
    return track && track->id == trackId;
}

QCoro::Task<void> PlaybackConnectService::takeOverAsync()
{
    const CancellationToken alive = m_lifetime.token();
    const quint64 generation = m_generation;
    // The user is signing out: the stop on its way is the binding's last word.
    if (m_leaving)
        co_return;
    setActionError({});
    PlaybackConnectPlayer *p = player();
    std::optional<qint64> trackId;
    const std::optional<Track> loaded = p ? p->currentTrack() : std::nullopt;
    if (loaded)
        trackId = loaded->id;
    else if (m_session)
        trackId = m_session->trackId;
    const qint64 positionMs = currentPositionMs();

    if (!trackId) {
        // Nothing to play: this device becomes the active one, paused.
        auto publishing = publish(std::nullopt, positionMs, false);
        co_await m_lifetime(std::move(publishing));
        co_return;
    }

    ++m_applyingRemote;
    try {
        auto playing = playHere(*trackId, positionMs);
        co_await m_lifetime(std::move(playing));
    } catch (...) {
        if (alive.isCancelled())
            co_return;
        log::dropped(log::playbackConnect(), "taking playback over here");
    }
    --m_applyingRemote;
    if (!isCurrent(generation))
        co_return;
    auto publishing = publish(trackId, positionMs, true);
    co_await m_lifetime(std::move(publishing));
    // The player's report of the start was not written (the service drove it): the heartbeat is
    // started here instead, so the row's position follows the track.
    if (isCurrent(generation) && playsHere(*trackId))
        startHeartbeat();
}

QCoro::Task<void> PlaybackConnectService::transferAsync(PlaybackDevicePresence device)
{
    const CancellationToken alive = m_lifetime.token();
    const quint64 generation = m_generation;
    // The user is signing out: a hand-over landing after the stop would start the other device
    // for an account that has left.
    if (m_leaving)
        co_return;
    setActionError({});
    // A play or pause held until the row is known came before this hand-over: written after it,
    // it would take playback back from the device the user just chose.
    m_localEventHeld = false;
    PlaybackConnectPlayer *p = player();
    std::optional<qint64> trackId;
    const std::optional<Track> loaded = p ? p->currentTrack() : std::nullopt;
    if (loaded)
        trackId = loaded->id;
    const qint64 positionMs = p ? positionMsFromSeconds(p->currentTime()) : 0;
    const bool wasPlaying = p && p->isPlaying();

    ++m_applyingRemote;
    if (p)
        p->pauseForRemote();
    if (!m_profileId) {
        --m_applyingRemote;
        co_return;
    }

    UpsertRow row;
    row.profileId = *m_profileId;
    row.activeDeviceId = device.deviceId;
    row.activeDeviceName = device.deviceName;
    row.activePlatform = device.platform;
    // Without an own track here (an Apple Music song) "track_id" is left out, so the row keeps
    // its stored track; the row still says playing, which the other clients rely on.
    row.trackId = trackId;
    row.positionMs = positionMs;
    row.isPlaying = true;
    row.updatedAt = formatIsoDate(QDateTime::currentDateTimeUtc());
    WriteOutcome outcome;
    ++m_transfersInFlight;
    try {
        // The user waits for this one: it is not tried again in the background.
        auto writing = writeRow(std::move(row), false);
        outcome = co_await m_lifetime(std::move(writing));
    } catch (...) {
        if (alive.isCancelled())
            co_return;
        outcome.failure = std::current_exception();
    }
    --m_transfersInFlight;
    --m_applyingRemote;
    // Called off with its binding (a sign-out, another account): nothing resumes for an account
    // that has gone, and there is nothing to tell it.
    if (!outcome.failure || !isCurrent(generation) || isCancellationError(outcome.failure))
        co_return;
    // Nobody took playback over: it goes on here, and the picker says why. Unless a newer state
    // came while the write was on its way (another device took playback, heard meanwhile): what
    // played here before is not what the row should say now, and resuming would write it over.
    if (!outcome.superseded && (p = player()) && wasPlaying && !p->isPlaying())
        p->togglePlayPause();
    setActionError(userFacingMessage(outcome.failure));
}

void PlaybackConnectService::takeOver()
{
    detach(takeOverAsync());
}

void PlaybackConnectService::transfer(const QVariant &device)
{
    PlaybackDevicePresence target;
    if (device.metaType() == QMetaType::fromType<PlaybackDevicePresence>()) {
        target = device.value<PlaybackDevicePresence>();
    } else {
        const QVariantMap map = device.toMap();
        const auto platform = platformFromRawValue(map.value(QStringLiteral("platform")).toString());
        target.deviceId = map.value(QStringLiteral("deviceId")).toString();
        target.deviceName = map.value(QStringLiteral("deviceName")).toString();
        if (!platform || target.deviceId.isEmpty())
            return;
        target.platform = *platform;
    }
    if (target.deviceId == m_deviceId)
        detach(takeOverAsync());
    else
        detach(transferAsync(std::move(target)));
}

// --- state -------------------------------------------------------------------------------------

QVariantList PlaybackConnectService::deviceList() const
{
    QVariantList list;
    list.reserve(m_devices.size());
    for (const PlaybackDevicePresence &device : m_devices)
        list.append(QVariant::fromValue(device));
    return list;
}

QVariant PlaybackConnectService::sessionValue() const
{
    return m_session ? QVariant::fromValue(*m_session) : QVariant();
}

std::optional<QString> PlaybackConnectService::remotePlayingDevice() const
{
    if (m_session && m_session->isPlaying && m_session->activeDeviceId != m_deviceId)
        return m_session->activeDeviceName;
    return std::nullopt;
}

PlaybackDevicePresence PlaybackConnectService::ownPresence() const
{
    return PlaybackDevicePresence{m_deviceId, m_deviceName, m_platform};
}

void PlaybackConnectService::setDevices(QList<PlaybackDevicePresence> devices)
{
    if (devices == m_devices)
        return;
    m_devices = std::move(devices);
    emit devicesChanged();
}

void PlaybackConnectService::setReady(bool ready)
{
    if (ready == m_ready)
        return;
    m_ready = ready;
    emit readyChanged();
}

void PlaybackConnectService::setSession(std::optional<PlaybackSessionState> session)
{
    if (session == m_session)
        return;
    const QString remoteBefore = remotePlayingDeviceName();
    const bool hadRemote = remotePlayingDevice().has_value();
    m_session = std::move(session);
    emit sessionChanged();
    if (hadRemote != remotePlayingDevice().has_value() || remoteBefore != remotePlayingDeviceName())
        emit remotePlayingDeviceNameChanged();
}

void PlaybackConnectService::setActionError(const QString &message)
{
    if (message == m_actionError)
        return;
    m_actionError = message;
    emit actionErrorChanged();
}

void PlaybackConnectService::rememberOwnWrite(const PlaybackSessionState &state)
{
    m_ownWrites.removeAll(state);
    m_ownWrites.append(state);
    while (m_ownWrites.size() > kRememberedWrites)
        m_ownWrites.removeFirst();
}

} // namespace kestro
