// Playback-connect between several devices of one profile, each a service with its own backend
// client and a scripted player, against the local backend's REST tables and realtime.

#include "backend/BackendClient.h"
#include "backend/realtime/RealtimeChannel.h"
#include "backend/realtime/RealtimeClient.h"
#include "base/UserDefaults.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/SampleData.h"
#include "localbackend/realtime/LocalRealtime.h"
#include "localbackend/realtime/LocalRealtimeServer.h"
#include "services/catalog/CatalogService.h"
#include "services/playback/PlaybackConnectService.h"
#include "services/playback/PlayerViewModel.h"
#include "support/ScriptedMediaPlayer.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kestro;
using namespace kestro::localbackend;
using namespace std::chrono_literals;
using kestro::test::run;

namespace {

const QUuid kProfile(QStringLiteral("5f0c1e2a-7b3d-4c8e-9a1f-2b3c4d5e6f70"));
const QUuid kOtherProfile(QStringLiteral("0a0b0c0d-0000-4000-8000-000000000001"));
const QUuid kCreator(QStringLiteral("0b7d3c52-5f0e-4c1a-9a43-2f1a6d0e9a01"));
const QString kSessionsPath = QStringLiteral("/rest/v1/playback_sessions");
const QString kTracksPath = QStringLiteral("/rest/v1/tracks");

QString topicOf(const QUuid &profile)
{
    return QStringLiteral("realtime:") + playbackChannelName(profile);
}

backend::BackendClientOptions fastOptions()
{
    backend::BackendClientOptions options;
    options.realtime.heartbeatInterval = 1000ms;
    options.realtime.reconnectDelay = 50ms;
    options.realtime.timeoutInterval = 500ms;
    options.realtime.maxJoinAttempts = 2;
    options.realtime.joinRetryBaseDelay = 5ms;
    options.realtime.disconnectOnEmptyChannelsAfter = 200ms;
    return options;
}

// A player the test drives by hand. It reports starts, pauses and resumes through the hook as
// the application's player does, and logs what playback-connect asks of it.
class FakePlayer final : public PlaybackConnectPlayer {
public:
    std::optional<Track> track;
    QList<Track> queueList;
    bool playing = false;
    double time = 0;
    QStringList log;
    ConnectHook hook;

    std::optional<Track> currentTrack() const override { return track; }
    QList<Track> queue() const override { return queueList; }
    bool isPlaying() const override { return playing; }
    double currentTime() const override { return time; }
    void seek(double seconds) override
    {
        log << QStringLiteral("seek %1").arg(seconds);
        time = seconds;
    }
    void togglePlayPause() override
    {
        if (!track)
            return;
        playing = !playing;
        log << (playing ? QStringLiteral("resume") : QStringLiteral("pause"));
        notify();
    }
    QCoro::Task<void> play(Track t, QList<Track> q) override
    {
        QStringList ids;
        for (const Track &each : q)
            ids << QString::number(each.id);
        log << QStringLiteral("play %1 [%2]").arg(t.id).arg(ids.join(','));
        start(std::move(t), std::move(q));
        co_return;
    }
    void pauseForRemote() override
    {
        log << QStringLiteral("pauseForRemote");
        playing = false;
    }
    void setConnectHook(ConnectHook h) override { hook = std::move(h); }

    // What the user does here.
    void userPlays(Track t, double at = 0)
    {
        start(std::move(t), {}, at);
    }
    // Apple Music plays: no own track, nothing reported.
    void playAppleMusic()
    {
        track.reset();
        playing = true;
        time = 0;
    }

private:
    void start(Track t, QList<Track> q, double at = 0)
    {
        track = std::move(t);
        if (!q.isEmpty() || queueList.isEmpty())
            queueList = q.isEmpty() ? QList<Track>{*track} : q;
        playing = true;
        time = at;
        notify();
    }
    void notify()
    {
        if (hook)
            hook({track ? std::optional<qint64>(track->id) : std::nullopt, positionMsFromSeconds(time), playing});
    }
};

Track ownTrack(qint64 id)
{
    Track track;
    track.id = id;
    track.title = QStringLiteral("Track %1").arg(id);
    return track;
}

QJsonObject sessionRow(const QString &device, const QString &name, std::optional<qint64> trackId, qint64 positionMs,
                       bool playing, const QString &updatedAt = QStringLiteral("2026-12-13T10:00:00Z"),
                       const QUuid &profile = kProfile)
{
    UpsertRow row{profile, device, name, PlaybackPlatform::Ios, trackId, positionMs, playing, updatedAt};
    return row.toJson();
}

QCoro::Task<void> stopThenMark(PlaybackConnectService *service, bool *stopped)
{
    co_await service->stopBeforeSignOut();
    *stopped = true;
}

bool logHasMoves(const QStringList &log)
{
    for (const QString &line : log) {
        if (line.startsWith("play") || line.startsWith("seek") || line == "resume" || line == "pause")
            return true;
    }
    return false;
}

} // namespace

class ConnectTest : public QObject {
    Q_OBJECT

    struct Device {
        std::unique_ptr<backend::BackendClient> client;
        std::unique_ptr<CatalogService> catalog;
        std::unique_ptr<UserDefaults> defaults;
        std::unique_ptr<FakePlayer> player;
        std::unique_ptr<PlaybackConnectService> service;

        PlaybackConnectService &operator*() const { return *service; }
        PlaybackConnectService *operator->() const { return service.get(); }
        QStringList deviceNames() const
        {
            QStringList names;
            for (const auto &device : service->devices())
                names << device.deviceName;
            return names;
        }
        PlaybackDevicePresence presence() const
        {
            return {service->deviceId(), service->deviceName(), PlaybackPlatform::Mac};
        }
    };

    // The application's own player, with scripted media, under a service of its own ("Desk").
    struct AppDevice {
        test::ScriptedMediaPlayers media;
        PlayerViewModel player{media.factory()};
        backend::BackendClient client;
        CatalogService catalog{client};
        UserDefaults defaults;
        PlaybackConnectService service{client, catalog, defaults, QStringLiteral("Desk")};

        AppDevice(const LocalBackend &backend, const QString &settingsFile)
            : client(backend.baseUrl(), backend.publishableKey(), fastOptions())
            , defaults(settingsFile)
        {
            service.attach(&player);
        }
    };

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LocalBackend> m_backend;
    LocalRealtimeServer *m_server = nullptr;
    std::list<Device> m_devices;

    Device &addDevice(const QString &computerName, backend::BackendClientOptions options = fastOptions())
    {
        Device device;
        device.client = std::make_unique<backend::BackendClient>(m_backend->baseUrl(), m_backend->publishableKey(),
                                                                 std::move(options));
        device.catalog = std::make_unique<CatalogService>(*device.client);
        device.defaults = std::make_unique<UserDefaults>(m_dir->filePath(computerName + QStringLiteral(".ini")));
        device.player = std::make_unique<FakePlayer>();
        device.service = std::make_unique<PlaybackConnectService>(*device.client, *device.catalog, *device.defaults,
                                                                  computerName);
        device.service->attach(device.player.get());
        // Long enough to stay out of the way; the heartbeat tests shorten it.
        device.service->setHeartbeatInterval(10s);
        // Retries come soon, so the fault tests finish quickly.
        device.service->setRetryDelays(150ms, 600ms);
        m_devices.push_back(std::move(device));
        return m_devices.back();
    }

    // Desk and Laptop, bound to the profile and listing each other.
    std::pair<Device &, Device &> twoDevices()
    {
        Device &a = addDevice(QStringLiteral("Desk"));
        Device &b = addDevice(QStringLiteral("Laptop"));
        bindAndWait(a);
        bindAndWait(b);
        if (!QTest::qWaitFor([&] { return a->devices().size() == 2 && b->devices().size() == 2; }, 5000))
            qFatal("the devices did not see each other");
        return {a, b};
    }

    // Until the device is ready and knows the stored row: what the player reports from then on
    // is published at once.
    static void bindAndWait(Device &device, const QUuid &profile = kProfile)
    {
        device->bind(profile);
        if (!QTest::qWaitFor([&] { return device->isReady() && !device->isHeartbeatHeld(); }, 5000))
            qFatal("the device did not become ready");
    }

    QList<RecordedRequest> writes() const { return m_backend->requests(QStringLiteral("POST"), kSessionsPath); }

    QJsonObject lastWrittenBody() const
    {
        const auto all = writes();
        return all.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(all.last().body).object();
    }

    QJsonObject storedRow() const
    {
        const QJsonArray rows = m_backend->tables().rows(QStringLiteral("playback_sessions"));
        return rows.isEmpty() ? QJsonObject() : rows.first().toObject();
    }

    void insertTrack(qint64 id)
    {
        m_backend->tables().insert(QStringLiteral("tracks"),
                                   QJsonObject{{"id", id}, {"title", QStringLiteral("Track %1").arg(id)},
                                               {"genre", "Pop"}, {"duration_seconds", 180}, {"play_count", 0},
                                               {"like_count", 0}, {"is_public", true}, {"soft_hidden", false},
                                               {"audio_path", QStringLiteral("a/%1.m4a").arg(id)},
                                               {"creator_id", kCreator.toString(QUuid::WithoutBraces)}});
    }

    // Row writes are stored at once and answered a second later.
    void answerWritesLate()
    {
        m_backend->route("POST", kSessionsPath, [this](const RecordedRequest &request) {
            const QJsonObject row = QJsonDocument::fromJson(request.body).object();
            m_backend->tables().clear(QStringLiteral("playback_sessions"));
            m_backend->tables().insert(QStringLiteral("playback_sessions"), row);
            Reply reply = Reply::json(row, 201);
            reply.delayMs = 1000;
            return reply;
        });
    }

    // Waits until every queued event has been handled, by sending a marker row and waiting for it.
    void settle(Device &device, const QString &marker)
    {
        m_server->deliverChange("public", "playback_sessions", "UPDATE",
                                sessionRow("marker", marker, std::nullopt, 0, false, marker), {});
        QVERIFY(QTest::qWaitFor([&] { return device->session() && device->session()->activeDeviceName == marker; }, 5000));
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_backend = std::make_unique<LocalBackend>();
        QVERIFY(m_backend->start());
        m_server = &attachRealtime(*m_backend);
        defineSampleSchema(*m_backend);
        m_backend->tables().insert(QStringLiteral("profiles"),
                                   QJsonObject{{"id", kCreator.toString(QUuid::WithoutBraces)},
                                               {"display_name", "ミカ"}, {"handle", "mika"}, {"is_creator", true}});
        for (qint64 id : {1, 2, 3})
            insertTrack(id);
    }

    void cleanup()
    {
        m_devices.clear();
        m_backend.reset();
        m_dir.reset();
    }

    void devicesOfOneProfileSeeEachOtherSortedByName()
    {
        Device &a = addDevice(QStringLiteral("Studio 10"));
        Device &b = addDevice(QStringLiteral("studio 2"));
        Device &c = addDevice(QStringLiteral("Alpha"));
        Device &elsewhere = addDevice(QStringLiteral("Elsewhere"));
        QCOMPARE(a->heartbeatInterval(), 10s);
        QCOMPARE(PlaybackConnectService(*a.client, *a.catalog, *a.defaults, {}).heartbeatInterval(), 5000ms);
        QCOMPARE(a->deviceName(), QStringLiteral("iKestro · Studio 10"));
        QCOMPARE(a->platformText(), QStringLiteral("mac"));

        for (Device *device : {&a, &b, &c})
            bindAndWait(*device);
        bindAndWait(elsewhere, kOtherProfile);

        const QStringList expected{"iKestro · Alpha", "iKestro · studio 2", "iKestro · Studio 10"};
        for (Device *device : {&a, &b, &c})
            QVERIFY(QTest::qWaitFor([&] { return device->deviceNames() == expected; }, 5000));
        QCOMPARE(elsewhere.deviceNames(), QStringList{"iKestro · Elsewhere"});

        // What went on the wire is exactly the shared presence payload, under the device's id.
        const auto joins = m_server->frames(QStringLiteral("phx_join"));
        const auto join = std::find_if(joins.begin(), joins.end(), [](const RealtimeFrame &f) { return f.topic == topicOf(kProfile); });
        QVERIFY(join != joins.end());
        const QJsonObject config = join->payload.value("config").toObject();
        QCOMPARE(config.value("presence").toObject().value("key").toString(), a->deviceId());
        const QJsonArray changes = config.value("postgres_changes").toArray();
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0].toObject().value("filter").toString(), playbackChangeFilter(kProfile));
        QCOMPARE(changes[0].toObject().value("table").toString(), QStringLiteral("playback_sessions"));
        QCOMPARE(join->payload.value("config").toObject().value("private").toBool(true), false);
        const QJsonObject state = m_server->presenceState(topicOf(kProfile));
        QCOMPARE(state.size(), 3);
        const QJsonObject meta = state.value(a->deviceId()).toObject().value("metas").toArray().first().toObject();
        QCOMPARE(meta.value("deviceId").toString(), a->deviceId());
        QCOMPARE(meta.value("deviceName").toString(), a->deviceName());
        QCOMPARE(meta.value("platform").toString(), QStringLiteral("mac"));

        // Binding the same profile again makes no second channel.
        a->bind(kProfile);
        QTest::qWait(100);
        QCOMPARE(m_server->subscriberCount(topicOf(kProfile)), 3);

        // One signs out: it is gone from the others' lists and from the server.
        c->bind(std::nullopt);
        QCOMPARE(c->devices().size(), 0);
        QVERIFY(!c->isReady());
        QVERIFY(QTest::qWaitFor([&] { return a.deviceNames() == QStringList{"iKestro · studio 2", "iKestro · Studio 10"}; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return m_server->presenceState(topicOf(kProfile)).size() == 2; }, 5000));
        QVERIFY(!m_server->presenceState(topicOf(kProfile)).contains(c->deviceId()));
    }

    void presenceFromOtherClientsIsCheckedEntryByEntry()
    {
        Device &a = addDevice(QStringLiteral("Desk"));
        bindAndWait(a);
        // Other clients, one socket each (a socket joins a topic once).
        std::list<backend::BackendClient> peers;
        auto announce = [&](const QString &key, const QJsonObject &payload) {
            backend::RealtimeChannelConfig config;
            config.presenceKey = key;
            auto &peer = peers.emplace_back(m_backend->baseUrl(), m_backend->publishableKey(), fastOptions());
            auto *channel = peer.realtime().channel(playbackChannelName(kProfile), config);
            run(channel->subscribe(), 5000);
            run(channel->track(payload), 5000);
            return channel;
        };
        auto *web = announce("web-1", {{"deviceId", "web-1"}, {"deviceName", "Browser"}, {"platform", "web"}});
        announce("bad", {{"deviceId", "bad"}, {"deviceName", "Bad"}, {"platform", "android"}});
        auto *spoof = announce(a->deviceId(), {{"deviceId", a->deviceId()}, {"deviceName", "Not me"}, {"platform", "ios"}});
        QVERIFY(QTest::qWaitFor([&] { return m_server->presenceState(topicOf(kProfile)).size() == 3; }, 5000));
        // The malformed entry is left out; an entry claiming this device's id does not rename it.
        QVERIFY(QTest::qWaitFor([&] { return a.deviceNames() == QStringList{"Browser", "iKestro · Desk"}; }, 5000));

        // A peer announcing itself again (a join and a leave of one key) stays listed, renamed.
        run(web->track({{"deviceId", "web-1"}, {"deviceName", "Browser 2"}, {"platform", "web"}}), 5000);
        QVERIFY(QTest::qWaitFor([&] { return a.deviceNames() == QStringList{"Browser 2", "iKestro · Desk"}; }, 5000));

        // A leave under this device's id does not remove it.
        run(spoof->unsubscribe(), 5000);
        run(web->unsubscribe(), 5000);
        QVERIFY(QTest::qWaitFor([&] { return a.deviceNames() == QStringList{"iKestro · Desk"}; }, 5000));
        QCOMPARE(a->devices().first(), a.presence());
    }

    void playingHereWritesTheRowAndPausesTheOtherDevice()
    {
        Device &a = addDevice(QStringLiteral("Desk"));
        Device &b = addDevice(QStringLiteral("Laptop"));
        bindAndWait(a);
        bindAndWait(b);
        b.player->track = ownTrack(2);
        b.player->playing = true;
        QSignalSpy remoteName(b.service.get(), &PlaybackConnectService::remotePlayingDeviceNameChanged);

        a.player->userPlays(ownTrack(1), 12.3456);
        QVERIFY(QTest::qWaitFor([&] { return writes().size() == 1 && !a->isWriting(); }, 5000));
        const RecordedRequest write = writes().first();
        QCOMPARE(write.queryValue("on_conflict"), QStringLiteral("profile_id"));
        QVERIFY(write.header("prefer").contains("resolution=merge-duplicates"));
        QVERIFY(write.header("prefer").contains("return=representation"));
        QCOMPARE(write.header("accept"), QByteArray("application/vnd.pgrst.object+json"));
        const QJsonObject body = QJsonDocument::fromJson(write.body).object();
        QCOMPARE(body.keys(), (QStringList{"active_device_id", "active_device_name", "active_platform", "is_playing",
                                           "position_ms", "profile_id", "track_id", "updated_at"}));
        QCOMPARE(body.value("profile_id").toString(), QStringLiteral("5F0C1E2A-7B3D-4C8E-9A1F-2B3C4D5E6F70"));
        QCOMPARE(body.value("active_device_id").toString(), a->deviceId());
        QCOMPARE(body.value("active_device_name").toString(), QStringLiteral("iKestro · Desk"));
        QCOMPARE(body.value("active_platform").toString(), QStringLiteral("mac"));
        QCOMPARE(body.value("track_id").toInteger(), 1);
        QCOMPARE(body.value("position_ms").toInteger(), 12345);
        QCOMPARE(body.value("is_playing").toBool(), true);
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$").match(body.value("updated_at").toString()).hasMatch());
        QCOMPARE(a->activeDeviceId(), a->deviceId());
        QCOMPARE(a->remotePlayingDeviceName(), QString());

        // The other device hears the change and pauses, without writing anything itself.
        QVERIFY(QTest::qWaitFor([&] { return !b.player->playing; }, 5000));
        QCOMPARE(b.player->log, QStringList{"pauseForRemote"});
        QCOMPARE(b->activeDeviceId(), a->deviceId());
        QCOMPARE(b->remotePlayingDeviceName(), QStringLiteral("iKestro · Desk"));
        QCOMPARE(remoteName.size(), 1);

        // A pause there while this device owns playback is not written.
        const auto before = writes().size();
        b.player->playing = true;
        b.player->togglePlayPause();
        QTest::qWait(200);
        QCOMPARE(writes().size(), before);

        // Playing there makes it the active one in turn.
        b.player->userPlays(ownTrack(2), 3);
        QVERIFY(QTest::qWaitFor([&] { return !a.player->playing; }, 5000));
        QCOMPARE(a->activeDeviceId(), b->deviceId());
        QCOMPARE(a->remotePlayingDeviceName(), QStringLiteral("iKestro · Laptop"));
        QCOMPARE(storedRow().value("active_device_id").toString(), b->deviceId());
    }

    void storedRowIsAppliedWhenBinding_data()
    {
        QTest::addColumn<bool>("activeHere");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("hasRow");
        QTest::addColumn<QList<qint64>>("queue");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("here, playing, empty queue")
            << true << true << true << QList<qint64>{} << QStringList{"play 2 [2]", "seek 7.5"};
        QTest::newRow("here, playing, other queue")
            << true << true << true << QList<qint64>{3} << QStringList{"play 2 [3]", "seek 7.5"};
        QTest::newRow("here, paused") << true << false << true << QList<qint64>{} << QStringList{};
        QTest::newRow("elsewhere, paused") << false << false << true << QList<qint64>{} << QStringList{"pauseForRemote"};
        QTest::newRow("elsewhere, playing") << false << true << true << QList<qint64>{} << QStringList{"pauseForRemote"};
        QTest::newRow("no row") << false << false << false << QList<qint64>{} << QStringList{};
    }
    void storedRowIsAppliedWhenBinding()
    {
        QFETCH(bool, activeHere);
        QFETCH(bool, playing);
        QFETCH(bool, hasRow);
        QFETCH(QList<qint64>, queue);
        QFETCH(QStringList, log);
        Device &a = addDevice(QStringLiteral("Desk"));
        for (qint64 id : queue)
            a.player->queueList << ownTrack(id);
        if (hasRow) {
            m_backend->tables().insert("playback_sessions",
                                       sessionRow(activeHere ? a->deviceId() : QStringLiteral("phone"), "Phone", 2, 7500, playing));
        }
        bindAndWait(a);
        // The stored row has been read and applied once nothing holds the heartbeat.
        QVERIFY(QTest::qWaitFor([&] { return !a->isHeartbeatHeld(); }, 5000));
        if (!log.isEmpty())
            QVERIFY(QTest::qWaitFor([&] { return a.player->log.size() >= log.size(); }, 5000));
        QTest::qWait(100);
        QCOMPARE(a.player->log, log);
        QCOMPARE(a->hasSession(), hasRow);
        QVERIFY(!a->isApplyingRemote());
        // What the row made the player do is not written back as the user's.
        QVERIFY(writes().isEmpty());
    }

    // What the user does here before the row is known (the channel not joined yet, or the row
    // still being read) is newer than the row: the row does not move the player, and the
    // player's state is written once the row is known.
    void aLocalActionBeforeTheRowIsKnownWinsOverIt_data()
    {
        QTest::addColumn<QString>("when"); // "joining" or "reading"
        QTest::addColumn<bool>("pauses");  // the user plays track 1, then pauses it
        QTest::addColumn<bool>("rowHere"); // the stored row names this device (else the phone), playing 2
        QTest::newRow("play while joining, the phone plays") << "joining" << false << false;
        QTest::newRow("play while the row is read, the phone plays") << "reading" << false << false;
        QTest::newRow("pause while joining, the row plays here") << "joining" << true << true;
    }
    void aLocalActionBeforeTheRowIsKnownWinsOverIt()
    {
        QFETCH(QString, when);
        QFETCH(bool, pauses);
        QFETCH(bool, rowHere);
        Device &a = addDevice(QStringLiteral("Desk"));
        const QJsonObject stored =
            sessionRow(rowHere ? a->deviceId() : QStringLiteral("phone"), rowHere ? "Desk" : "Phone", 2, 7500, true);
        m_backend->tables().insert("playback_sessions", stored);
        if (when == QLatin1String("reading")) {
            m_backend->route("GET", kSessionsPath, [stored](const RecordedRequest &) {
                Reply reply = Reply::json(QJsonArray{stored});
                reply.delayMs = 1000;
                return reply;
            });
        }

        a->bind(kProfile);
        if (when == QLatin1String("reading"))
            QVERIFY(QTest::qWaitFor([&] { return a->isReady(); }, 5000));
        QVERIFY(a->isHeartbeatHeld()); // the row is not known yet
        a.player->userPlays(ownTrack(1), 4);
        if (pauses)
            a.player->togglePlayPause();
        if (when == QLatin1String("reading")) {
            QTest::qWait(50);
            QVERIFY(a->isHeartbeatHeld());
            QVERIFY(writes().isEmpty());
        }

        QVERIFY(QTest::qWaitFor([&] { return writes().size() == 1 && !a->isWriting(); }, 5000));
        const QJsonObject body = lastWrittenBody();
        QCOMPARE(body.value("active_device_id").toString(), a->deviceId());
        QCOMPARE(body.value("track_id").toInteger(), 1);
        QCOMPARE(body.value("position_ms").toInteger(), 4000);
        QCOMPARE(body.value("is_playing").toBool(), !pauses);
        QCOMPARE(a->activeDeviceId(), a->deviceId());
        QCOMPARE(a.player->playing, !pauses);
        QCOMPARE(a.player->track->id, qint64(1));
        QCOMPARE(a.player->log, pauses ? QStringList{"pause"} : QStringList{});
        QTest::qWait(200);
        QCOMPARE(writes().size(), 1);
        QCOMPARE(a.player->log, pauses ? QStringList{"pause"} : QStringList{});
    }

    // Another device hands a track over to this one: the track starts and is asked to its position
    // at once, without waiting for its media. What the remote start does is not written back,
    // and a pause the user makes while the media still arrives stays.
    void aRemoteStartKeepsAPauseMadeWhileItArrives()
    {
        AppDevice desk(*m_backend, m_dir->filePath(QStringLiteral("desk.ini")));
        test::ScriptedMediaPlayers &media = desk.media;
        PlayerViewModel &player = desk.player;
        PlaybackConnectService &service = desk.service;
        service.bind(kProfile);
        QVERIFY(QTest::qWaitFor([&] { return service.isReady() && !service.isHeartbeatHeld(); }, 5000));

        m_server->deliverChange("public", "playback_sessions", "UPDATE",
                                sessionRow(service.deviceId(), "Desk", 2, 7500, true, "2026-12-13T18:00:00Z"), {});
        QVERIFY(QTest::qWaitFor([&] { return player.currentTrack() && player.currentTrack()->id == 2 && media.last(); },
                                5000));
        // The user pauses at once, while the item still arrives.
        player.togglePlayPause();
        QVERIFY(!media.last()->isLoaded());
        QVERIFY(QTest::qWaitFor([&] { return !service.isApplyingRemote(); }, 5000));
        media.last()->load(180);
        QVERIFY(QTest::qWaitFor([&] { return !writes().isEmpty() && !service.isWriting(); }, 5000));
        QTest::qWait(300);
        QVERIFY(!player.isPlaying());
        QVERIFY(!media.last()->isPlaying());
        QCOMPARE(media.last()->position(), 7.5); // asked for before the item arrived
        // Only the pause is written: the start was the row's own doing.
        QCOMPARE(writes().size(), 1);
        const QJsonObject body = lastWrittenBody();
        QCOMPARE(body.value("active_device_id").toString(), service.deviceId());
        QCOMPARE(body.value("track_id").toInteger(), 2);
        QCOMPARE(body.value("is_playing").toBool(), false);
        service.bind(std::nullopt);
    }

    // A row that names this device playing a track it cannot play here: the row is written from
    // the player, which goes on with what it had.
    void aRemoteStartThatCannotPlayIsWrittenAsItPlays()
    {
        AppDevice desk(*m_backend, m_dir->filePath(QStringLiteral("desk.ini")));
        PlayerViewModel &player = desk.player;
        PlaybackConnectService &service = desk.service;
        service.bind(kProfile);
        QVERIFY(QTest::qWaitFor([&] { return service.isReady() && !service.isHeartbeatHeld(); }, 5000));
        const Track one = run(desk.catalog.fetchTrack(1));
        run(player.play(one, {one}));
        desk.media.last()->load(180);
        desk.media.last()->tick(3);
        player.togglePlayPause();
        QVERIFY(QTest::qWaitFor([&] { return writes().size() == 2 && !service.isWriting(); }, 5000));

        // Track 99 is not in the catalog.
        m_server->deliverChange("public", "playback_sessions", "UPDATE",
                                sessionRow(service.deviceId(), "Desk", 99, 7500, true, "2026-12-13T18:00:00Z"), {});
        QVERIFY(QTest::qWaitFor([&] { return writes().size() == 3 && !service.isWriting(); }, 5000));
        const QJsonObject body = lastWrittenBody();
        QCOMPARE(body.value("active_device_id").toString(), service.deviceId());
        QCOMPARE(body.value("track_id").toInteger(), 1);
        QCOMPARE(body.value("position_ms").toInteger(), 3000);
        QCOMPARE(body.value("is_playing").toBool(), false);
        QCOMPARE(player.currentTrack()->id, qint64(1));
        QVERIFY(!player.isPlaying());
        service.bind(std::nullopt);
    }

    // A track handed over that the mixed queue holds (a playlist of own tracks and Apple Music
    // songs) starts within it: the list stays in charge of what comes next.
    void aHandOffWithinTheMixedQueueKeepsIt()
    {
        AppDevice desk(*m_backend, m_dir->filePath(QStringLiteral("desk.ini")));
        PlayerViewModel &player = desk.player;
        PlaybackConnectService &service = desk.service;
        service.bind(kProfile);
        QVERIFY(QTest::qWaitFor([&] { return service.isReady() && !service.isHeartbeatHeld(); }, 5000));
        AppleMusicSong s1;
        s1.id = QStringLiteral("100");
        s1.title = QStringLiteral("S1");
        AppleMusicSong s2 = s1;
        s2.id = QStringLiteral("200");
        s2.title = QStringLiteral("S2");
        const QList<PlayerQueueEntry> playlist{
            PlayerQueueEntry::kestro(run(desk.catalog.fetchTrack(1))), PlayerQueueEntry::appleMusic(s1),
            PlayerQueueEntry::kestro(run(desk.catalog.fetchTrack(2))), PlayerQueueEntry::appleMusic(s2)};
        player.playMixed(playlist, 0);
        QVERIFY(QTest::qWaitFor([&] { return player.currentTrack() && player.currentTrack()->id == 1; }, 5000));
        QTest::qWait(100); // past the mixed queue's second assignment
        QCOMPARE(player.mixedQueue(), playlist);

        m_server->deliverChange("public", "playback_sessions", "UPDATE",
                                sessionRow(service.deviceId(), "Desk", 2, 1500, true, "2026-12-13T18:00:00Z"), {});
        QVERIFY(QTest::qWaitFor(
            [&] { return player.currentTrack() && player.currentTrack()->id == 2 && !service.isApplyingRemote(); },
            5000));
        QCOMPARE(player.mixedQueue(), playlist);
        service.bind(std::nullopt);
    }

    // Signing out while this device plays writes the row stopped first, so that signing in again
    // (here or on another device of this application) starts nothing by itself.
    void aSignOutWritesTheStopFirst_data()
    {
        QTest::addColumn<QString>("state"); // "playing here", "paused here", "the phone plays"
        QTest::addColumn<bool>("writes");
        QTest::newRow("playing here") << "playing here" << true;
        QTest::newRow("paused here") << "paused here" << false;
        QTest::newRow("the phone plays") << "the phone plays" << false;
    }
    void aSignOutWritesTheStopFirst()
    {
        QFETCH(QString, state);
        QFETCH(bool, writes);
        Device &a = addDevice(QStringLiteral("Desk"));
        bindAndWait(a);
        a.player->userPlays(ownTrack(1), 5);
        if (state == QLatin1String("paused here"))
            a.player->togglePlayPause();
        QVERIFY(QTest::qWaitFor(
            [&] { return !a->isWriting() && a->hasSession() && a->session()->isPlaying == a.player->playing; }, 5000));
        if (state == QLatin1String("the phone plays")) {
            const QJsonObject phone = sessionRow("phone", "Phone", 2, 0, true, "2026-12-13T18:00:00Z");
            m_backend->tables().clear(QStringLiteral("playback_sessions"));
            m_backend->tables().insert(QStringLiteral("playback_sessions"), phone);
            m_server->deliverChange("public", "playback_sessions", "UPDATE", phone, {});
            QVERIFY(QTest::qWaitFor([&] { return !a.player->playing; }, 5000));
        }
        const auto before = this->writes().size();
        a.player->time = 8;

        run(a->stopBeforeSignOut(), 5000);
        QCOMPARE(this->writes().size() - before, writes ? 1 : 0);
        QVERIFY(!a->profileId().has_value());
        QVERIFY(!a->isReady());
        if (writes) {
            const QJsonObject body = lastWrittenBody();
            QCOMPARE(body.value("active_device_id").toString(), a->deviceId());
            QCOMPARE(body.value("track_id").toInteger(), 1);
            QCOMPARE(body.value("position_ms").toInteger(), 8000);
            QCOMPARE(body.value("is_playing").toBool(), false);
            QCOMPARE(storedRow().value("is_playing").toBool(), false);
        }

        // Signed in again on the same machine: nothing starts by itself.
        a.player->track.reset();
        a.player->playing = false;
        a.player->log.clear();
        bindAndWait(a);
        QTest::qWait(100);
        QVERIFY(!logHasMoves(a.player->log));
    }

    void aSignOutDoesNotWaitLongForAnUnansweredStop()
    {
        Device &a = addDevice(QStringLiteral("Desk"));
        a->setSignOutStopLimit(200ms);
        bindAndWait(a);
        a.player->userPlays(ownTrack(1), 5);
        QVERIFY(QTest::qWaitFor([&] { return !a->isWriting() && a->hasSession() && a->session()->isPlaying; }, 5000));
        // The backend takes the stop but does not answer for a minute.
        Reply held = Reply::json(QJsonObject{}, 201);
        held.delayMs = 60000;
        m_backend->route("POST", kSessionsPath, held);
        const auto before = writes().size();

        run(a->stopBeforeSignOut(), 10000);
        QCOMPARE(writes().size() - before, 1);
        QVERIFY(!a->profileId().has_value());
        QVERIFY(!a->isWriting());
    }

    // Every write the sign-out's stop could race with: the heartbeat's (every 50 ms here), the
    // user's play and pause, one already on its way, a hand-over to another device. The backend
    // takes a write only as it answers it, after 300 ms. Whatever the order, nothing this device
    // wrote lands after its stop, and a hand-over on its way gets no stop written over it.
    void theStopAtSignOutIsTheLastWord_data()
    {
        QTest::addColumn<QString>("race");
        QTest::newRow("the stop takes its time") << "stop";
        QTest::newRow("the user plays and pauses meanwhile") << "toggles";
        QTest::newRow("a heartbeat's write on its way") << "heartbeat";
        QTest::newRow("a hand-over on its way, its answer lost") << "transfer";
    }
    void theStopAtSignOutIsTheLastWord()
    {
        QFETCH(QString, race);
        Device &a = addDevice(QStringLiteral("Desk"));
        a->setHeartbeatInterval(50ms);
        bindAndWait(a);
        a.player->userPlays(ownTrack(1), 5);
        QVERIFY(QTest::qWaitFor([&] { return !a->isWriting() && a->hasSession() && a->session()->isPlaying; }, 5000));
        // From here the test says what the backend keeps, and in which order it took it.
        QList<QJsonObject> taken;
        // "heartbeat": only the first write is slow, so a stop sent beside it would be taken first.
        int slow = race == QLatin1String("heartbeat") ? 1 : -1;
        m_backend->route("POST", kSessionsPath, [&](const RecordedRequest &request) {
            const QJsonObject row = QJsonDocument::fromJson(request.body).object();
            const bool takesItsTime = slow != 0;
            if (slow > 0)
                --slow;
            const auto take = [this, &taken, row] {
                taken.append(row);
                m_backend->tables().clear(QStringLiteral("playback_sessions"));
                m_backend->tables().insert(QStringLiteral("playback_sessions"), row);
            };
            if (race == QLatin1String("transfer") && row.value("active_device_id") == QJsonValue("laptop")) {
                take(); // taken at once, but the answer never comes back
                Reply lost;
                lost.drop = true;
                lost.delayMs = 300;
                return lost;
            }
            Reply reply = Reply::json(row, 201);
            if (takesItsTime) {
                QTimer::singleShot(300, m_backend.get(), take);
                reply.delayMs = 300;
            } else {
                take();
            }
            return reply;
        });
        if (race == QLatin1String("transfer")) {
            // Its change event has not come back either.
            m_server->setChangeFilter([](const QString &, const QString &, const QJsonObject &) { return false; });
            detach(a->transferAsync({QStringLiteral("laptop"), QStringLiteral("Laptop"), PlaybackPlatform::Ios}));
        }
        if (race == QLatin1String("heartbeat") || race == QLatin1String("transfer"))
            QVERIFY(QTest::qWaitFor([&] { return a->isWriting(); }, 5000));
        if (race == QLatin1String("toggles")) {
            QTimer::singleShot(100, a.player.get(), [&] {
                a.player->togglePlayPause();
                a.player->togglePlayPause();
            });
        }
        a.player->time = 8;

        run(a->stopBeforeSignOut(), 5000);
        QVERIFY(!a->profileId().has_value());
        QTest::qWait(500); // whatever is still on its way lands meanwhile
        QVERIFY(!taken.isEmpty());
        const QJsonObject last = taken.last();
        if (race == QLatin1String("transfer")) {
            QCOMPARE(last.value("active_device_id").toString(), QStringLiteral("laptop"));
            QCOMPARE(storedRow().value("active_device_id").toString(), QStringLiteral("laptop"));
            QCOMPARE(storedRow().value("is_playing").toBool(), true);
            return;
        }
        QCOMPARE(last.value("active_device_id").toString(), a->deviceId());
        QCOMPARE(last.value("is_playing").toBool(), false);
        QCOMPARE(last.value("track_id").toInteger(), 1);
        QCOMPARE(storedRow().value("active_device_id").toString(), a->deviceId());
        QCOMPARE(storedRow().value("is_playing").toBool(), false);
        // One stop, and nothing after it.
        qsizetype stops = 0;
        for (const QJsonObject &row : std::as_const(taken))
            stops += row.value("is_playing").toBool() ? 0 : 1;
        QCOMPARE(stops, qsizetype(1));
    }

    // A backend that takes a write and does not answer: the sign-out waits for it only so long,
    // writes no stop beside it, and the write ends with the binding instead of landing later.
    void aWriteThatDoesNotAnswerEndsWithTheSignOut()
    {
        Device &a = addDevice(QStringLiteral("Desk"));
        a->setHeartbeatInterval(50ms);
        a->setSignOutStopLimit(200ms);
        bindAndWait(a);
        a.player->userPlays(ownTrack(1), 5);
        QVERIFY(QTest::qWaitFor([&] { return !a->isWriting() && a->hasSession() && a->session()->isPlaying; }, 5000));
        Reply held = Reply::json(QJsonObject{}, 201);
        held.delayMs = 60000;
        m_backend->route("POST", kSessionsPath, held);
        const auto before = writes().size();
        QVERIFY(QTest::qWaitFor([&] { return writes().size() == before + 1; }, 5000)); // a heartbeat's

        run(a->stopBeforeSignOut(), 5000);
        QVERIFY(!a->profileId().has_value());
        // Its answer would only come in a minute.
        QVERIFY(QTest::qWaitFor([&] { return !a->isWriting(); }, 2000));
        QCOMPARE(writes().size(), before + 1);
    }

    // A play made while the stored row's own write is on its way (the row named this device
    // playing a track it cannot play here) comes after that row: it is written, and the hold it
    // was kept under ends with the read.
    void aPlayWhileTheStoredRowIsWrittenIsWrittenAfterIt()
    {
        Device &a = addDevice(QStringLiteral("Desk"));
        // Track 99 is not in the catalog.
        m_backend->tables().insert("playback_sessions", sessionRow(a->deviceId(), "Desk", 99, 7500, true));
        m_backend->holdReplies([](const RecordedRequest &request) {
            return request.method == QLatin1String("POST") && request.path == kSessionsPath;
        });
        a->bind(kProfile);
        QVERIFY(QTest::qWaitFor([&] { return m_backend->heldReplyCount() == 1; }, 5000));
        QCOMPARE(storedRow().value("is_playing").toBool(), false); // what plays here: nothing
        a.player->userPlays(ownTrack(1), 2);
        QTest::qWait(50);
        m_backend->holdReplies({});
        QCOMPARE(m_backend->releaseHeldReplies(), 1);

        QVERIFY(QTest::qWaitFor([&] { return storedRow().value("track_id").toInteger() == 1; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return !a->isWriting() && !a->isHeartbeatHeld(); }, 5000));
        QCOMPARE(storedRow().value("active_device_id").toString(), a->deviceId());
        QCOMPARE(storedRow().value("is_playing").toBool(), true);
        QCOMPARE(storedRow().value("position_ms").toInteger(), 2000);

        // Nothing is held any more: the phone taking over is applied here at once.
        m_server->deliverChange("public", "playback_sessions", "UPDATE",
                                sessionRow("phone", "Phone", 3, 0, true, "2026-12-13T18:00:00Z"), {});
        QVERIFY(QTest::qWaitFor([&] { return !a.player->playing; }, 5000));
        QCOMPARE(a->remotePlayingDeviceName(), QStringLiteral("Phone"));
    }

    // A track that starts here because of the row (another device handed it over, or the user took
    // it over from the picker) is kept fresh by the heartbeat like one the user started.
    void aTrackHandedOrTakenOverHereHasAHeartbeat_data()
    {
        QTest::addColumn<bool>("takeOver");
        QTest::newRow("handed over") << false;
        QTest::newRow("taken over") << true;
    }
    void aTrackHandedOrTakenOverHereHasAHeartbeat()
    {
        QFETCH(bool, takeOver);
        Device &a = addDevice(QStringLiteral("Desk"));
        a->setHeartbeatInterval(50ms);
        if (takeOver)
            m_backend->tables().insert("playback_sessions", sessionRow("phone", "Phone", 2, 7500, false));
        bindAndWait(a);
        if (takeOver) {
            QVERIFY(QTest::qWaitFor([&] { return a->hasSession(); }, 5000));
            run(a->takeOverAsync(), 5000);
        } else {
            m_server->deliverChange("public", "playback_sessions", "UPDATE",
                                    sessionRow(a->deviceId(), "Desk", 2, 7500, true, "2026-12-13T18:00:00Z"), {});
        }
        QVERIFY(
            QTest::qWaitFor([&] { return a.player->playing && a.player->track && a.player->track->id == 2; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return !a->isApplyingRemote(); }, 5000));

        a.player->time = 9.5;
        QVERIFY(QTest::qWaitFor([&] { return lastWrittenBody().value("position_ms").toInteger() == 9500; }, 5000));
        const QJsonObject beat = lastWrittenBody();
        QCOMPARE(beat.value("active_device_id").toString(), a->deviceId());
        QCOMPARE(beat.value("track_id").toInteger(), 2);
        QCOMPARE(beat.value("is_playing").toBool(), true);
        a->bind(std::nullopt);
    }

    // An own track whose media fails stops here: the row says so, so the other devices stop
    // showing this one as playing.
    void aTrackWhoseMediaFailsIsWrittenStopped()
    {
        AppDevice desk(*m_backend, m_dir->filePath(QStringLiteral("desk.ini")));
        PlayerViewModel &player = desk.player;
        PlaybackConnectService &service = desk.service;
        service.bind(kProfile);
        QVERIFY(QTest::qWaitFor([&] { return service.isReady() && !service.isHeartbeatHeld(); }, 5000));
        const Track one = run(desk.catalog.fetchTrack(1));
        run(player.play(one, {one}));
        desk.media.last()->load(180);
        desk.media.last()->tick(4);
        QVERIFY(
            QTest::qWaitFor([&] { return storedRow().value("is_playing").toBool() && !service.isWriting(); }, 5000));

        desk.media.last()->fail();
        QVERIFY(QTest::qWaitFor([&] { return !player.isPlaying(); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return !storedRow().value("is_playing").toBool(); }, 5000));
        QCOMPARE(storedRow().value("active_device_id").toString(), service.deviceId());
        QCOMPARE(storedRow().value("track_id").toInteger(), 1);
        QCOMPARE(storedRow().value("position_ms").toInteger(), 4000);
        service.bind(std::nullopt);
    }

    void ownEchoesMoveNothing()
    {
        Device &a = addDevice(QStringLiteral("Desk"));
        bindAndWait(a);
        a.player->userPlays(ownTrack(1), 1);
        QVERIFY(QTest::qWaitFor([&] { return writes().size() == 1 && !a->isWriting(); }, 5000));
        const QJsonObject first = storedRow();
        a.player->time = 6;
        a.player->togglePlayPause();   // paused at 6 s: a second write
        QVERIFY(QTest::qWaitFor([&] { return writes().size() == 2 && !a->isWriting(); }, 5000));
        QTest::qWait(200);   // the echoes of both writes arrive and move nothing
        const auto afterWrites = *a->session();
        QCOMPARE(afterWrites.isPlaying, false);
        QCOMPARE(afterWrites.positionMs, 6000);
        a.player->log.clear();

        // The first write's change arrives again, late: it names this device playing at 1 s.
        m_server->deliverChange("public", "playback_sessions", "UPDATE", first, {});
        settle(a, QStringLiteral("after-echo"));
        QCOMPARE(a.player->log, QStringList{"pauseForRemote"});   // only the marker's pause
        QCOMPARE(a.player->time, 6.0);
    }

    void changesDuringOwnWriteAreAppliedAfterIt()
    {
        Device &a = addDevice(QStringLiteral("Desk"));
        a->setHeartbeatInterval(150ms);
        bindAndWait(a);
        // Writes take a while; the reply is the row as sent.
        m_backend->route("POST", kSessionsPath, [](const RecordedRequest &request) {
            Reply reply = Reply::json(QJsonDocument::fromJson(request.body).object(), 201);
            reply.delayMs = 400;
            return reply;
        });
        a.player->userPlays(ownTrack(1), 2);
        QVERIFY(QTest::qWaitFor([&] { return a->isWriting(); }, 5000));
        // Another device takes over while this write is in flight.
        m_server->deliverChange("public", "playback_sessions", "UPDATE",
                                sessionRow("phone", "Phone", 3, 1000, true, "2026-12-13T16:00:00Z"), {});
        QTest::qWait(100);
        QVERIFY(a->isWriting());
        QVERIFY(!a->hasSession());
        QVERIFY(a.player->playing);

        // After the write returns the take-over is applied, not lost.
        QVERIFY(QTest::qWaitFor([&] { return a->activeDeviceId() == QStringLiteral("phone"); }, 5000));
        QVERIFY(!a.player->playing);
        QCOMPARE(a.player->log, QStringList{"pauseForRemote"});
        QCOMPARE(a->remotePlayingDeviceName(), QStringLiteral("Phone"));
        // …and the heartbeat started by the play does not overwrite it.
        const auto before = writes().size();
        QTest::qWait(500);
        QCOMPARE(writes().size(), before);
    }

    void heartbeatWritesOnlyWhilePlayingAnOwnTrackHere()
    {
        Device &a = addDevice(QStringLiteral("Desk"));
        a->setHeartbeatInterval(150ms);
        bindAndWait(a);
        a.player->userPlays(ownTrack(1), 0);
        QVERIFY(QTest::qWaitFor([&] { return writes().size() == 1; }, 5000));
        a.player->time = 4.25;
        QVERIFY(QTest::qWaitFor([&] { return writes().size() >= 3; }, 5000));
        const QJsonObject beat = lastWrittenBody();
        QCOMPARE(beat.value("position_ms").toInteger(), 4250);
        QCOMPARE(beat.value("is_playing").toBool(), true);
        QCOMPARE(beat.value("track_id").toInteger(), 1);

        // Apple Music here: nothing is published.
        a.player->playAppleMusic();
        QTest::qWait(200);
        auto count = writes().size();
        QTest::qWait(500);
        QCOMPARE(writes().size(), count);

        // Back on an own track (without a report): the same heartbeat writes again.
        a.player->track = ownTrack(1);
        QVERIFY(QTest::qWaitFor([&] { return writes().size() > count; }, 5000));

        // Paused: one write for the pause, then silence.
        a.player->togglePlayPause();
        QVERIFY(QTest::qWaitFor([&] { return lastWrittenBody().value("is_playing") == QJsonValue(false); }, 5000));
        QTest::qWait(200);
        count = writes().size();
        QTest::qWait(500);
        QCOMPARE(writes().size(), count);

        // Signed out: the heartbeat ends with the binding.
        a.player->togglePlayPause();
        QVERIFY(QTest::qWaitFor([&] { return writes().size() > count + 1; }, 5000));
        a->bind(std::nullopt);
        QTest::qWait(100);
        count = writes().size();
        QTest::qWait(500);
        QCOMPARE(writes().size(), count);
    }

    void takeOver_data()
    {
        QTest::addColumn<QString>("loaded");       // "" = nothing, else "<track>@<seconds>"
        QTest::addColumn<bool>("rowWithTrack");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QJsonValue>("trackId");
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<bool>("playing");
        QTest::newRow("nothing anywhere") << QString() << false << QStringList{} << QJsonValue() << qint64(0) << false;
        QTest::newRow("row's track") << QString() << true << QStringList{"play 2 [2]", "seek 7.5"}
                                     << QJsonValue(2) << qint64(7500) << true;
        QTest::newRow("loaded track") << QStringLiteral("1@3.5") << true << QStringList{"seek 3.5", "resume"}
                                      << QJsonValue(1) << qint64(3500) << true;
    }
    void takeOver()
    {
        QFETCH(QString, loaded);
        QFETCH(bool, rowWithTrack);
        QFETCH(QStringList, log);
        QFETCH(QJsonValue, trackId);
        QFETCH(qint64, positionMs);
        QFETCH(bool, playing);
        Device &a = addDevice(QStringLiteral("Desk"));
        if (rowWithTrack)
            m_backend->tables().insert("playback_sessions", sessionRow("phone", "Phone", 2, 7500, false));
        bindAndWait(a);
        if (rowWithTrack)
            QVERIFY(QTest::qWaitFor([&] { return a->hasSession(); }, 5000));
        if (!loaded.isEmpty()) {
            a.player->track = ownTrack(loaded.section('@', 0, 0).toLongLong());
            a.player->time = loaded.section('@', 1).toDouble();
        }
        a.player->log.clear();
        m_backend->clearRequests();

        run(a->takeOverAsync(), 5000);
        QCOMPARE(a.player->log, log);
        QVERIFY(!writes().isEmpty());
        const QJsonObject body = QJsonDocument::fromJson(writes().first().body).object();
        QCOMPARE(body.value("active_device_id").toString(), a->deviceId());
        QCOMPARE(body.value("track_id"), trackId.isNull() ? QJsonValue(QJsonValue::Undefined) : trackId);
        QCOMPARE(body.contains("track_id"), !trackId.isNull());
        QCOMPARE(body.value("position_ms").toInteger(), positionMs);
        QCOMPARE(body.value("is_playing").toBool(), playing);
        QCOMPARE(a->activeDeviceId(), a->deviceId());
    }

    void transfer_data()
    {
        QTest::addColumn<bool>("ownTrack");
        QTest::newRow("own track") << true;
        QTest::newRow("apple music") << false;
    }
    void transfer()
    {
        QFETCH(bool, ownTrack);
        Device &a = addDevice(QStringLiteral("Desk"));
        Device &b = addDevice(QStringLiteral("Laptop"));
        m_backend->tables().insert("playback_sessions", sessionRow("old", "Old", 3, 100, false));
        bindAndWait(a);
        bindAndWait(b);
        QVERIFY(QTest::qWaitFor([&] { return a->devices().size() == 2 && b->hasSession(); }, 5000));
        if (ownTrack) {
            a.player->track = ::ownTrack(1);
            a.player->time = 4.2;
        } else {
            a.player->playAppleMusic();
        }
        a.player->playing = true;
        a.player->log.clear();
        b.player->log.clear();
        m_backend->clearRequests();

        run(a->transferAsync(b.presence()), 5000);
        // The chosen device's own write, once it plays, may already have reached this one and
        // paused it once more: what counts is that it only ever pauses.
        QVERIFY(!a.player->log.isEmpty());
        for (const QString &entry : std::as_const(a.player->log))
            QCOMPARE(entry, QStringLiteral("pauseForRemote"));
        QVERIFY(!a.player->playing);
        QVERIFY(!writes().isEmpty());
        const QJsonObject body = QJsonDocument::fromJson(writes().first().body).object();
        QCOMPARE(body.value("active_device_id").toString(), b->deviceId());
        QCOMPARE(body.value("active_device_name").toString(), QStringLiteral("iKestro · Laptop"));
        QCOMPARE(body.value("active_platform").toString(), QStringLiteral("mac"));
        QCOMPARE(body.contains("track_id"), ownTrack);
        QCOMPARE(body.value("position_ms").toInteger(), ownTrack ? 4200 : 0);
        // Playing in either case: the other clients rely on it. Without an own track the row
        // keeps its stored track, which the chosen device then plays.
        QCOMPARE(body.value("is_playing").toBool(), true);
        QCOMPARE(a->activeDeviceId(), b->deviceId());
        QCOMPARE(storedRow().value("track_id").toInteger(), ownTrack ? 1 : 3);
        QCOMPARE(a->actionError(), QString());

        QVERIFY(QTest::qWaitFor([&] { return b.player->log.size() >= 2; }, 5000));
        QCOMPARE(b.player->log, ownTrack ? (QStringList{"play 1 [1]", "seek 4.2"}) : (QStringList{"play 3 [3]", "seek 0"}));
    }

    // The user asked for the hand-over and waits for it: when its write fails, playback goes on
    // here and the reason is shown.
    void transferWhoseWriteFailsResumesHere_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("no connection") << "drop" << QStringLiteral("ネットワークに接続できません。接続を確認してください");
        QTest::newRow("a proxy's error page") << "html" << QStringLiteral("処理に失敗しました。もう一度お試しください");
        QTest::newRow("refused") << "403" << QStringLiteral("この操作を行う権限がありません");
    }
    void transferWhoseWriteFailsResumesHere()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        const auto devices = twoDevices();
        Device &a = devices.first;
        Device &b = devices.second;
        a.player->userPlays(ownTrack(1), 4);
        QVERIFY(QTest::qWaitFor([&] { return writes().size() == 1 && !a->isWriting(); }, 5000));
        const QJsonObject before = storedRow();
        a.player->log.clear();
        b.player->log.clear();

        Reply reply;
        if (fault == "drop") {
            reply.drop = true;
        } else if (fault == "html") {
            reply.status = 502;
            reply.body = "<html><body><h1>502 Bad Gateway</h1></body></html>";
            reply = reply.withHeader("Content-Type", "text/html");
        } else {
            reply = Reply::error(403, {{"code", "42501"}, {"message", "permission denied for table playback_sessions"}});
        }
        m_backend->route("POST", kSessionsPath, reply);
        QSignalSpy errors(a.service.get(), &PlaybackConnectService::actionErrorChanged);
        run(a->transferAsync(b.presence()), 5000);

        QCOMPARE(a.player->log, (QStringList{"pauseForRemote", "resume"}));
        QVERIFY(a.player->playing);
        QCOMPARE(a->actionError(), message);
        QCOMPARE(a->property("actionError").toString(), message);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(storedRow(), before);
        QCOMPARE(a->activeDeviceId(), a->deviceId());
        // A transfer is not tried again behind the user's back.
        m_backend->clearRoutes();
        QTest::qWait(500);
        QCOMPARE(storedRow().value("active_device_id").toString(), a->deviceId());
        QVERIFY(!logHasMoves(b.player->log));

        // The next hand-over starts with a clean slate.
        run(a->transferAsync(b.presence()), 5000);
        QCOMPARE(a->actionError(), QString());
        QCOMPARE(storedRow().value("active_device_id").toString(), b->deviceId());
    }

    // The hand-over's write fails while another device takes playback: its row, heard while the
    // write was on its way, is newer than what played here before the hand-over, so nothing
    // resumes here (which would be written over that device's take-over); the picker still says
    // why the hand-over failed.
    void aFailedHandOverDoesNotResumeOverAnotherDevicesTakeOver()
    {
        const auto devices = twoDevices();
        Device &a = devices.first;
        Device &b = devices.second;
        a.player->userPlays(ownTrack(1), 4);
        QVERIFY(QTest::qWaitFor([&] { return writes().size() == 1 && !a->isWriting(); }, 5000));
        a.player->log.clear();
        m_backend->route("POST", kSessionsPath, Reply::error(503, {{"message", "upstream unavailable"}}));
        m_backend->holdReplies([](const RecordedRequest &request) {
            return request.method == QLatin1String("POST") && request.path == kSessionsPath;
        });
        detach(a->transferAsync(b.presence()));
        QVERIFY(QTest::qWaitFor([&] { return m_backend->heldReplyCount() == 1; }, 5000));

        const QList<backend::RealtimeChannel *> channels = a.client->realtime().channels();
        QCOMPARE(channels.size(), 1);
        QSignalSpy heard(channels.first(), &backend::RealtimeChannel::postgresChange);
        m_backend->tables().clear(QStringLiteral("playback_sessions"));
        m_backend->tables().insert("playback_sessions",
                                   sessionRow("phone", "Phone", 3, 0, true, "2026-12-13T20:00:00Z"));
        QVERIFY(QTest::qWaitFor([&] { return !heard.isEmpty(); }, 5000));
        m_backend->holdReplies({});
        QCOMPARE(m_backend->releaseHeldReplies(), 1);
        QVERIFY(QTest::qWaitFor([&] { return !a->actionError().isEmpty(); }, 5000));

        QVERIFY(!a.player->playing);
        for (const QString &entry : std::as_const(a.player->log))
            QCOMPARE(entry, QStringLiteral("pauseForRemote"));
        QCOMPARE(a->activeDeviceId(), QStringLiteral("phone"));
        QCOMPARE(a->remotePlayingDeviceName(), QStringLiteral("Phone"));
    }

    // The user hands playback over while this device still reads the stored row, and the read
    // returns before the hand-over's answer: the hand-over is newer than anything the read
    // returns, so neither a play held back meanwhile nor the row read takes playback back from
    // the chosen device.
    void aHandOverWhileTheRowIsReadWins_data()
    {
        QTest::addColumn<bool>("rowPlaysHere");   // the stored row names this device playing track 2
        QTest::addColumn<bool>("playsMeanwhile"); // the user starts track 1 while the row is read
        QTest::newRow("a play held, no row yet") << false << true;
        QTest::newRow("a play held, the row plays here") << true << true;
        QTest::newRow("the row plays here") << true << false;
    }
    void aHandOverWhileTheRowIsReadWins()
    {
        QFETCH(bool, rowPlaysHere);
        QFETCH(bool, playsMeanwhile);
        Device &a = addDevice(QStringLiteral("Desk"));
        Device &b = addDevice(QStringLiteral("Laptop"));
        if (rowPlaysHere)
            m_backend->tables().insert("playback_sessions", sessionRow(a->deviceId(), "Desk", 2, 7500, true));
        bindAndWait(b);
        m_backend->holdReplies([](const RecordedRequest &request) {
            return request.method == QLatin1String("GET") && request.path == kSessionsPath;
        });
        a->bind(kProfile);
        QVERIFY(QTest::qWaitFor([&] { return m_backend->heldReplyCount() == 1 && a->devices().size() == 2; }, 5000));
        QVERIFY(a->isHeartbeatHeld());
        if (playsMeanwhile) {
            a.player->userPlays(ownTrack(1), 4);
        } else {
            a.player->track = ownTrack(1);
            a.player->time = 4;
            a.player->playing = true;
        }
        QTest::qWait(50); // the play's event is handled (and held) before the hand-over
        // The hand-over's write is taken at once and answered only after the row's read.
        answerWritesLate();
        detach(a->transferAsync(b.presence()));
        QVERIFY(QTest::qWaitFor([&] { return writes().size() == 1 && a->isWriting(); }, 5000));
        QCOMPARE(storedRow().value("active_device_id").toString(), b->deviceId());

        m_backend->holdReplies({});
        QCOMPARE(m_backend->releaseHeldReplies(), 1);
        QVERIFY(QTest::qWaitFor([&] { return !a->isHeartbeatHeld(); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return !a->isWriting() && b.player->playing; }, 5000));
        QTest::qWait(300); // whatever this device would still write lands meanwhile

        QCOMPARE(storedRow().value("active_device_id").toString(), b->deviceId());
        QCOMPARE(storedRow().value("is_playing").toBool(), true);
        QCOMPARE(storedRow().value("track_id").toInteger(), 1);
        QCOMPARE(b->activeDeviceId(), b->deviceId());
        QVERIFY(b->session()->isPlaying);
        QCOMPARE(a->activeDeviceId(), b->deviceId());
        QVERIFY(!a.player->playing);
        for (const QString &entry : std::as_const(a.player->log))
            QCOMPARE(entry, QStringLiteral("pauseForRemote"));
        for (const RecordedRequest &write : writes()) {
            const QJsonObject body = QJsonDocument::fromJson(write.body).object();
            QCOMPARE(body.value("active_device_id").toString(), b->deviceId());
        }
    }

    // A hand-over asked for while the row is read outruns the read, so the row read is dropped;
    // when the hand-over's write then fails, nothing else would say what the row holds: it is read
    // again, whichever of the two answers first.
    void aFailedHandOverDuringTheReadReadsTheRowAgain_data()
    {
        QTest::addColumn<bool>("failsFirst"); // the hand-over fails before the read answers
        QTest::newRow("the hand-over fails first") << true;
        QTest::newRow("the read answers first") << false;
    }
    void aFailedHandOverDuringTheReadReadsTheRowAgain()
    {
        QFETCH(bool, failsFirst);
        m_backend->tables().insert("playback_sessions", sessionRow("phone", "Phone", 2, 100, true));
        Device &a = addDevice(QStringLiteral("Desk"));
        const PlaybackDevicePresence laptop{QStringLiteral("laptop"), QStringLiteral("Laptop"), PlaybackPlatform::Mac};
        const Reply unavailable = Reply::error(503, {{"message", "upstream unavailable"}});
        m_backend->route("POST", kSessionsPath, unavailable);
        if (failsFirst) {
            m_backend->holdReplies([](const RecordedRequest &request) {
                return request.method == QLatin1String("GET") && request.path == kSessionsPath;
            });
            a->bind(kProfile);
            QVERIFY(QTest::qWaitFor([&] { return a->isReady() && m_backend->heldReplyCount() == 1; }, 5000));
            run(a->transferAsync(laptop), 5000);
            QVERIFY(!a->actionError().isEmpty());
            m_backend->holdReplies({});
            QCOMPARE(m_backend->releaseHeldReplies(), 1);
        } else {
            // The row's first read fails and waits to be tried again; the hand-over goes out
            // meanwhile, and its failure is held until the read has answered.
            m_backend->route("GET", kSessionsPath, unavailable);
            m_backend->holdReplies([](const RecordedRequest &request) {
                return request.method == QLatin1String("POST") && request.path == kSessionsPath;
            });
            a->bind(kProfile);
            QVERIFY(QTest::qWaitFor(
                [&] { return a->isReady() && !m_backend->requests("GET", kSessionsPath).isEmpty(); }, 5000));
            detach(a->transferAsync(laptop));
            QVERIFY(QTest::qWaitFor([&] { return m_backend->heldReplyCount() == 1; }, 5000));
            m_backend->clearRoutes();
            QVERIFY(QTest::qWaitFor([&] { return !a->isHeartbeatHeld(); }, 5000));
            m_backend->holdReplies({});
            QCOMPARE(m_backend->releaseHeldReplies(), 1);
            QVERIFY(QTest::qWaitFor([&] { return !a->actionError().isEmpty(); }, 5000));
        }

        // The row is known again: the phone plays, and nothing was written over it.
        QVERIFY(QTest::qWaitFor([&] { return a->activeDeviceId() == QStringLiteral("phone"); }, 5000));
        QCOMPARE(a->remotePlayingDeviceName(), QStringLiteral("Phone"));
        QCOMPARE(a->session()->trackId, std::optional<qint64>(2));
        QCOMPARE(storedRow().value("active_device_id").toString(), QStringLiteral("phone"));
        QCOMPARE(writes().size(), 1);
    }

    // A sign-out while a hand-over is on its way, or one asked for during the sign-out's stop: the
    // account is leaving, so nothing resumes here, nothing is written for it, and no message of
    // this binding (an earlier failed hand-over's included) stays for whoever signs in next.
    void aHandOverAtTheSignOutEndsQuietly_data()
    {
        QTest::addColumn<bool>("askedDuringTheStop");
        QTest::newRow("its write held past the stop") << false;
        QTest::newRow("asked during the stop") << true;
    }
    void aHandOverAtTheSignOutEndsQuietly()
    {
        QFETCH(bool, askedDuringTheStop);
        const auto devices = twoDevices();
        Device &a = devices.first;
        Device &b = devices.second;
        a->setSignOutStopLimit(300ms);
        a.player->userPlays(ownTrack(1), 4);
        QVERIFY(QTest::qWaitFor([&] { return writes().size() == 1 && !a->isWriting(); }, 5000));
        // An earlier hand-over failed and said why.
        m_backend->route("POST", kSessionsPath, Reply::error(403, {{"code", "42501"}, {"message", "denied"}}));
        run(a->transferAsync(b.presence()), 5000);
        QVERIFY(!a->actionError().isEmpty());
        QVERIFY(a.player->playing);
        m_backend->clearRoutes();
        // The play, the refused hand-over, and the resume here written once it was refused.
        QVERIFY(QTest::qWaitFor([&] { return writes().size() >= 3 && !a->isWriting(); }, 5000));
        a.player->log.clear();
        const auto before = writes().size();

        // Held: the hand-over's write, or (during the stop) the pause's that the stop waits for.
        const QString held = askedDuringTheStop ? a->deviceId() : b->deviceId();
        m_backend->holdReplies([held](const RecordedRequest &request) {
            return request.method == QLatin1String("POST") && request.path == kSessionsPath
                && QJsonDocument::fromJson(request.body).object().value("active_device_id").toString() == held;
        });
        if (askedDuringTheStop) {
            a.player->togglePlayPause(); // its write is on its way: the stop waits for it
            QVERIFY(QTest::qWaitFor([&] { return a->isWriting(); }, 5000));
            bool stopped = false;
            detach(stopThenMark(a.service.get(), &stopped));
            a.player->log.clear();
            run(a->transferAsync(b.presence()), 5000);
            QVERIFY(a.player->log.isEmpty());
            m_backend->holdReplies({});
            m_backend->releaseHeldReplies();
            QVERIFY(QTest::qWaitFor([&] { return stopped; }, 5000));
        } else {
            detach(a->transferAsync(b.presence()));
            QVERIFY(QTest::qWaitFor([&] { return m_backend->heldReplyCount() == 1; }, 5000));
            QVERIFY(!a.player->playing);
            run(a->stopBeforeSignOut(), 5000);
            m_backend->holdReplies({});
            m_backend->releaseHeldReplies();
        }
        QVERIFY(!a->profileId().has_value());
        QTest::qWait(300);

        QVERIFY(!a.player->log.contains(QStringLiteral("resume")));
        QCOMPARE(a.player->playing, false);
        QCOMPARE(a->actionError(), QString());
        const QList<RecordedRequest> sent = writes().mid(before);
        const bool handedOver = std::any_of(sent.cbegin(), sent.cend(), [&](const RecordedRequest &r) {
            return QJsonDocument::fromJson(r.body).object().value("active_device_id").toString() == b->deviceId();
        });
        QCOMPARE(handedOver, !askedDuringTheStop);
    }

    // A device whose socket dropped never heard what happened meanwhile: its heartbeat must not
    // take playback back from a device that took it over, and once back it learns of the take-over.
    void takeOverDuringADroppedSocketSurvivesTheReconnect()
    {
        backend::BackendClientOptions slowReconnect = fastOptions();
        slowReconnect.realtime.reconnectDelay = 1500ms;
        const int before = m_server->connectionsOpened();
        Device &a = addDevice(QStringLiteral("Desk"), slowReconnect);
        a->setHeartbeatInterval(100ms);
        bindAndWait(a);
        const int aConnection = m_server->connectionsOpened();
        QCOMPARE(aConnection, before + 1);
        Device &b = addDevice(QStringLiteral("Laptop"));
        bindAndWait(b);
        a.player->userPlays(ownTrack(1), 2);
        QVERIFY(QTest::qWaitFor([&] { return writes().size() >= 2; }, 5000));   // the event and a beat
        QCOMPARE(storedRow().value("active_device_id").toString(), a->deviceId());

        m_server->dropConnection(aConnection);
        QVERIFY(QTest::qWaitFor([&] { return a->isHeartbeatHeld() && !a->isWriting(); }, 5000));
        const auto writesBefore = writes().size();
        b.player->log.clear();
        a.player->log.clear();
        run(b->takeOverAsync(), 5000);
        QCOMPARE(storedRow().value("active_device_id").toString(), b->deviceId());
        QVERIFY(b.player->playing);

        // Several heartbeat intervals pass while A's socket is away: A writes nothing.
        QTest::qWait(600);
        for (qsizetype i = writesBefore; i < writes().size(); ++i) {
            const QJsonObject body = QJsonDocument::fromJson(writes().at(i).body).object();
            QCOMPARE(body.value("active_device_id").toString(), b->deviceId());
        }

        // Back on the channel, A reads the row again and pauses; B keeps playing.
        QVERIFY(QTest::qWaitFor([&] { return !a->isHeartbeatHeld(); }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return !a.player->playing; }, 5000));
        QCOMPARE(a.player->log, QStringList{"pauseForRemote"});
        QCOMPARE(a->activeDeviceId(), b->deviceId());
        QCOMPARE(a->remotePlayingDeviceName(), QStringLiteral("iKestro · Laptop"));
        QTest::qWait(500);
        QCOMPARE(storedRow().value("active_device_id").toString(), b->deviceId());
        QVERIFY(b.player->playing);
        QVERIFY(!b.player->log.contains("pauseForRemote"));
        // A is listed on the channel again.
        QVERIFY(QTest::qWaitFor([&] { return b->devices().size() == 2; }, 5000));
    }

    // The phone hands track 2 over to this device while the channel is away. The channel drops
    // again while the row read after the rejoin is still on its way or being applied (its track
    // fetched), and the phone then takes playback back, unheard. That read was answered before
    // the take-over: once the channel is back the row is read again; an answer known to be older
    // starts nothing, and the heartbeat does not write over the take-over.
    void aRejoinWhileTheRowIsReadReadsItAgain_data()
    {
        QTest::addColumn<bool>("applying"); // else the read's answer is on its way
        QTest::newRow("its answer on its way") << false;
        QTest::newRow("its row being applied") << true;
    }
    void aRejoinWhileTheRowIsReadReadsItAgain()
    {
        QFETCH(bool, applying);
        Device &a = addDevice(QStringLiteral("Desk"));
        bindAndWait(a);
        const int first = m_server->connectionsOpened();
        a.player->userPlays(ownTrack(1), 4);
        QVERIFY(QTest::qWaitFor([&] { return writes().size() == 1 && !a->isWriting(); }, 5000));
        const QList<backend::RealtimeChannel *> channels = a.client->realtime().channels();
        QCOMPARE(channels.size(), 1);
        backend::RealtimeChannel *channel = channels.first();

        // The rejoin's read, or the fetch of the track its row hands over, is answered only after
        // the next outage.
        const QString held = applying ? QStringLiteral("/rest/v1/tracks") : kSessionsPath;
        m_backend->holdReplies([held](const RecordedRequest &request) {
            return request.method == QLatin1String("GET") && request.path == held;
        });
        m_server->dropConnection(first);
        m_backend->tables().clear(QStringLiteral("playback_sessions"));
        m_backend->tables().insert("playback_sessions",
                                   sessionRow(a->deviceId(), "Desk", 2, 100, true, "2026-12-13T18:00:00Z"));
        QVERIFY(QTest::qWaitFor([&] { return m_backend->heldReplyCount() == 1; }, 5000));
        const int second = m_server->connectionsOpened();
        QCOMPARE(second, first + 1);
        QSignalSpy states(channel, &backend::RealtimeChannel::stateChanged);
        m_server->dropConnection(second);
        // Unheard here: the phone played.
        m_backend->tables().clear(QStringLiteral("playback_sessions"));
        m_backend->tables().insert("playback_sessions",
                                   sessionRow("phone", "Phone", 3, 100, true, "2026-12-13T19:00:00Z"));
        // Left, then joined again.
        QVERIFY(QTest::qWaitFor([&] { return !states.isEmpty() && channel->isJoined(); }, 5000));
        QVERIFY(a->isHeartbeatHeld());
        a->setHeartbeatInterval(100ms); // for a heartbeat the track's start would begin
        m_backend->holdReplies({});
        QCOMPARE(m_backend->releaseHeldReplies(), 1);

        QVERIFY(QTest::qWaitFor([&] { return a->activeDeviceId() == QStringLiteral("phone"); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return !a->isHeartbeatHeld(); }, 5000));
        QVERIFY(!a.player->playing);
        QCOMPARE(a.player->log.constLast(), QStringLiteral("pauseForRemote"));
        QCOMPARE(a.player->log.contains(QStringLiteral("play 2 [1]")), applying);
        QCOMPARE(storedRow().value("active_device_id").toString(), QStringLiteral("phone"));
        QCOMPARE(a->remotePlayingDeviceName(), QStringLiteral("Phone"));
    }

    // A write of this device that has not landed when the channel comes back. The user's play
    // made while the channel was away (written at once, its write failing and waiting to be tried
    // again, or still on its way) is newer than the row read then, even when another device wrote
    // that last: this device keeps playing, and the play is written once writes land again. A
    // heartbeat that failed is not: it is not tried again, so the other device's take-over that
    // the channel missed stands, however soon writes land again.
    void anOwnWriteNotYetLandedAtTheReconnect_data()
    {
        QTest::addColumn<QString>("pending");
        QTest::addColumn<QString>("writesBack"); // when writes land again
        QTest::newRow("a play, its write waiting to be tried again") << "play" << QStringLiteral("after the read");
        QTest::newRow("a play, its write on its way") << "play held" << QStringLiteral("after the read");
        QTest::newRow("a heartbeat, its write failed") << "heartbeat" << QStringLiteral("after the read");
        QTest::newRow("a heartbeat, writes back before the rejoin")
            << "heartbeat" << QStringLiteral("before the rejoin");
        QTest::newRow("a heartbeat, writes back while the rejoin reads the row")
            << "heartbeat" << QStringLiteral("during the read");
    }
    void anOwnWriteNotYetLandedAtTheReconnect()
    {
        QFETCH(QString, pending);
        QFETCH(QString, writesBack);
        const bool heartbeat = pending == "heartbeat";
        backend::BackendClientOptions slowReconnect = fastOptions();
        slowReconnect.realtime.reconnectDelay = 1500ms;
        const int before = m_server->connectionsOpened();
        Device &a = addDevice(QStringLiteral("Desk"), slowReconnect);
        bindAndWait(a);
        QCOMPARE(m_server->connectionsOpened(), before + 1);
        const Reply unavailable = Reply::error(503, {{"message", "upstream unavailable"}});
        if (heartbeat) {
            // Playing here and written; then writes fail, a beat's among them.
            a->setHeartbeatInterval(100ms);
            a.player->userPlays(ownTrack(1), 4);
            QVERIFY(QTest::qWaitFor([&] { return !writes().isEmpty() && !a->isWriting(); }, 5000));
            const auto landed = writes().size();
            m_backend->route("POST", kSessionsPath, unavailable);
            QVERIFY(QTest::qWaitFor([&] { return writes().size() > landed; }, 5000));
        }
        m_server->dropConnection(before + 1);
        QVERIFY(QTest::qWaitFor([&] { return a->isHeartbeatHeld(); }, 5000));
        // Unheard here: the phone played.
        m_backend->tables().clear(QStringLiteral("playback_sessions"));
        m_backend->tables().insert("playback_sessions",
                                   sessionRow("phone", "Phone", 2, 100, true, "2026-12-13T19:00:00Z"));
        qsizetype writesLanding = -1; // how many had been sent when writes landed again
        if (heartbeat && writesBack != "after the read") {
            QVERIFY(QTest::qWaitFor([&] { return !a->isWriting(); }, 5000));
            if (writesBack == "during the read") {
                m_backend->holdReplies([](const RecordedRequest &request) {
                    return request.method == QLatin1String("GET") && request.path == kSessionsPath;
                });
                QVERIFY(QTest::qWaitFor([&] { return m_backend->heldReplyCount() == 1; }, 10000));
                QVERIFY(a->isHeartbeatHeld());
            }
            writesLanding = writes().size();
            m_backend->clearRoutes();
            if (writesBack == "during the read") {
                // A beat's retry would come within its longest pause (600 ms and a fifth of it
                // as jitter); the read answers after that.
                QTest::qWait(800);
                m_backend->holdReplies({});
                QCOMPARE(m_backend->releaseHeldReplies(), 1);
            }
        }
        if (!heartbeat) {
            m_backend->route("POST", kSessionsPath, unavailable);
            if (pending == "play held") {
                m_backend->holdReplies([](const RecordedRequest &request) {
                    return request.method == QLatin1String("POST") && request.path == kSessionsPath;
                });
            }
            a.player->userPlays(ownTrack(1), 4);
            QVERIFY(QTest::qWaitFor([&] { return !writes().isEmpty(); }, 5000));
            QCOMPARE(m_backend->heldReplyCount(), pending == "play held" ? 1 : 0);
        }

        // Back on the channel, the row is read while the write has not landed.
        QVERIFY(QTest::qWaitFor([&] { return !a->isHeartbeatHeld(); }, 10000));
        QVERIFY(m_backend->requests("GET", kSessionsPath).size() >= 2);
        if (heartbeat) {
            // Writes land again only once no beat is on its way: after the phone's row, none is
            // sent again, but one already sent is not called back.
            QVERIFY(QTest::qWaitFor([&] { return a->activeDeviceId() == QStringLiteral("phone") && !a->isWriting(); },
                                    5000));
        }
        m_backend->clearRoutes();
        m_backend->holdReplies({});
        m_backend->releaseHeldReplies();

        if (heartbeat) {
            if (writesLanding < 0)
                writesLanding = writes().size();
            // A beat that is not tried again sends nothing, so there is no event to wait for: past
            // the longest pause a retry would take (600 ms and a fifth of it as jitter), whatever
            // it would still send has gone out.
            QTest::qWait(800);
            QCOMPARE(writes().size(), writesLanding);
            QCOMPARE(storedRow().value("active_device_id").toString(), QStringLiteral("phone"));
            QCOMPARE(a.player->log, QStringList{"pauseForRemote"});
            QVERIFY(!a.player->playing);
            QCOMPARE(a->remotePlayingDeviceName(), QStringLiteral("Phone"));
            return;
        }
        QVERIFY(
            QTest::qWaitFor([&] { return storedRow().value("active_device_id").toString() == a->deviceId(); }, 5000));
        QCOMPARE(storedRow().value("track_id").toInteger(), 1);
        QCOMPARE(storedRow().value("is_playing").toBool(), true);
        QVERIFY(QTest::qWaitFor([&] { return a->activeDeviceId() == a->deviceId(); }, 5000));
        QVERIFY(a.player->playing);
        QVERIFY(!a.player->log.contains(QStringLiteral("pauseForRemote")));
        QCOMPARE(a->remotePlayingDeviceName(), QString());
    }

    // Signing in while realtime is down: the binding keeps trying and becomes ready once it is back.
    void bindDuringRealtimeOutageBecomesReadyWhenItReturns()
    {
        m_backend->tables().insert("playback_sessions", sessionRow("phone", "Phone", 2, 100, true));
        m_backend->setRealtimeHandler({});   // upgrades fail: no realtime at all
        Device &a = addDevice(QStringLiteral("Desk"));
        Device &b = addDevice(QStringLiteral("Laptop"));
        a->bind(kProfile);
        a.player->userPlays(ownTrack(1));
        QTest::qWait(1200);   // more than one whole failed join and a retry pause
        QVERIFY(!a->isReady());
        QVERIFY(writes().isEmpty());

        LocalRealtimeServer *server = m_server;
        m_backend->setRealtimeHandler([server](QTcpSocket *socket) { server->handleConnection(socket); });
        QVERIFY(QTest::qWaitFor([&] { return a->isReady(); }, 10000));
        QCOMPARE(a.deviceNames(), QStringList{"iKestro · Desk"});
        // The play here came after the stored row was written: it is written over it, and the
        // row does not pause it.
        QVERIFY(QTest::qWaitFor([&] { return writes().size() == 1 && !a->isWriting(); }, 5000));
        QCOMPARE(storedRow().value("active_device_id").toString(), a->deviceId());
        QCOMPARE(storedRow().value("track_id").toInteger(), 1);
        QVERIFY(a.player->playing);
        QVERIFY(a.player->log.isEmpty());
        QCOMPARE(a->remotePlayingDeviceName(), QString());
        bindAndWait(b);
        QVERIFY(QTest::qWaitFor([&] { return a->devices().size() == 2 && b->devices().size() == 2; }, 5000));
    }

    // Failed writes are tried again until one lands; a newer state replaces an older one that is
    // still waiting, so the row ends as the latest state, not as whichever retry came last.
    void aWriteFailingTwiceThenSucceedingLandsTheLatestState()
    {
        Device &a = addDevice(QStringLiteral("Desk"));
        bindAndWait(a);
        auto failed = std::make_shared<int>(0);
        LocalBackend *backend = m_backend.get();
        m_backend->route("POST", kSessionsPath, [backend, failed](const RecordedRequest &) {
            if (++*failed == 2)
                QTimer::singleShot(0, backend, [backend] { backend->clearRoutes(); });
            return Reply::error(503, {{"message", "upstream unavailable"}});
        });
        a.player->userPlays(ownTrack(1), 1);
        a.player->time = 2.5;
        a.player->togglePlayPause();   // paused at 2.5 s while the first write is still failing
        QVERIFY(QTest::qWaitFor([&] { return writes().size() == 3 && !a->isWriting(); }, 5000));
        QTest::qWait(800);   // past every retry the first write could still make
        QCOMPARE(writes().size(), 3);
        QCOMPARE(*failed, 2);
        const QJsonObject row = storedRow();
        QCOMPARE(row.value("active_device_id").toString(), a->deviceId());
        QCOMPARE(row.value("is_playing").toBool(), false);
        QCOMPARE(row.value("position_ms").toInteger(), 2500);
        QCOMPARE(a->session()->isPlaying, false);
        QCOMPARE(a->actionError(), QString());
    }

    // The user plays here while the row names the phone, and pauses before that play's write has
    // landed: the pause follows the play, so it is written too, and once both have settled the
    // row says what this device does, not that it plays.
    void aPauseAfterAPlayNotYetWrittenIsWritten_data()
    {
        QTest::addColumn<bool>("playOnItsWay"); // else the play's write waits to be tried again
        QTest::newRow("the play's write waiting to be tried again") << false;
        QTest::newRow("the play's write on its way") << true;
    }
    void aPauseAfterAPlayNotYetWrittenIsWritten()
    {
        QFETCH(bool, playOnItsWay);
        m_backend->tables().insert("playback_sessions", sessionRow("phone", "Phone", 2, 100, true));
        Device &a = addDevice(QStringLiteral("Desk"));
        bindAndWait(a);
        QVERIFY(QTest::qWaitFor([&] { return a->activeDeviceId() == QStringLiteral("phone"); }, 5000));
        if (playOnItsWay) {
            m_backend->holdReplies([](const RecordedRequest &request) {
                return request.method == QLatin1String("POST") && request.path == kSessionsPath;
            });
        } else {
            m_backend->route("POST", kSessionsPath, Reply::error(503, {{"message", "upstream unavailable"}}));
        }
        a.player->userPlays(ownTrack(1), 1);
        if (playOnItsWay)
            QVERIFY(QTest::qWaitFor([&] { return m_backend->heldReplyCount() == 1; }, 5000));
        else
            QVERIFY(QTest::qWaitFor([&] { return writes().size() == 1 && !a->isWriting(); }, 5000));
        QCOMPARE(a->activeDeviceId(), QStringLiteral("phone"));

        a.player->time = 2.5;
        a.player->togglePlayPause();
        if (playOnItsWay) {
            QVERIFY(QTest::qWaitFor([&] { return m_backend->heldReplyCount() == 2; }, 5000));
            m_backend->holdReplies({});
            QCOMPARE(m_backend->releaseHeldReplies(), 2);
        } else {
            // Writes land again only once the pause has been sent and failed like the play.
            QVERIFY(QTest::qWaitFor([&] { return writes().size() >= 2 && !a->isWriting(); }, 5000));
            m_backend->clearRoutes();
        }
        QVERIFY(QTest::qWaitFor(
            [&] { return storedRow().value("active_device_id").toString() == a->deviceId() && !a->isWriting(); },
            5000));
        QVERIFY(!a.player->playing);
        const QJsonObject row = storedRow();
        QCOMPARE(row.value("is_playing").toBool(), false);
        QCOMPARE(row.value("track_id").toInteger(), 1);
        QCOMPARE(row.value("position_ms").toInteger(), 2500);
    }

    // The phone hands track 2 over to this device, and the track's fetch takes its time. What
    // comes meanwhile is newer than that row: the user hands playback to the laptop, or plays or
    // pauses here (which the player does not report while the row is applied). Once the track
    // arrives nothing of the row's start happens here, and the row says what came after it: one
    // device plays.
    void aRemoteStartOvertakenWhileItsTrackIsFetched_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("a hand-over to the laptop") << "hand-over";
        QTest::newRow("a hand-over to the laptop, its write on its way") << "hand-over on its way";
        QTest::newRow("the user plays another track here") << "play";
        QTest::newRow("the user pauses here") << "pause";
    }
    void aRemoteStartOvertakenWhileItsTrackIsFetched()
    {
        QFETCH(QString, meanwhile);
        const auto devices = twoDevices();
        Device &a = devices.first;
        Device &b = devices.second;
        const bool handOver = meanwhile.startsWith(QLatin1String("hand-over"));
        a.player->userPlays(ownTrack(1), 4);
        // Paused before a hand-over, so that the hand-over's pause leaves the player as it was.
        if (handOver)
            a.player->togglePlayPause();
        QVERIFY(QTest::qWaitFor([&] { return writes().size() == (handOver ? 2 : 1) && !a->isWriting(); }, 5000));
        a.player->log.clear();
        m_backend->holdReplies([](const RecordedRequest &request) {
            return request.method == QLatin1String("GET") && request.path == kTracksPath
                && request.queryValue("id") == QLatin1String("eq.2");
        });
        m_backend->tables().clear(QStringLiteral("playback_sessions"));
        m_backend->tables().insert("playback_sessions",
                                   sessionRow(a->deviceId(), "Desk", 2, 7500, true, "2026-12-13T18:00:00Z"));
        QVERIFY(QTest::qWaitFor([&] { return m_backend->heldReplyCount() == 1; }, 5000));
        QVERIFY(a->isApplyingRemote());
        const auto before = writes().size();
        a.player->time = 5;
        if (meanwhile == QLatin1String("hand-over on its way")) {
            // The hand-over's write is taken at once and answered only after the track has arrived.
            answerWritesLate();
            detach(a->transferAsync(b.presence()));
            QVERIFY(QTest::qWaitFor([&] { return writes().size() == before + 1 && a->isWriting(); }, 5000));
        } else if (handOver) {
            run(a->transferAsync(b.presence()), 5000);
            QVERIFY(QTest::qWaitFor([&] { return b.player->playing; }, 5000));
        } else if (meanwhile == QLatin1String("play")) {
            a.player->userPlays(ownTrack(3), 1);
        } else {
            a.player->togglePlayPause();
        }
        m_backend->holdReplies({});
        QCOMPARE(m_backend->releaseHeldReplies(), 1);
        QVERIFY(QTest::qWaitFor([&] { return !a->isApplyingRemote() && !a->isWriting(); }, 5000));

        for (const QString &entry : std::as_const(a.player->log))
            QVERIFY2(!entry.startsWith("play") && !entry.startsWith("seek"), qPrintable(entry));
        if (handOver) {
            QVERIFY(!a.player->playing);
            QVERIFY(QTest::qWaitFor([&] { return b.player->playing; }, 5000));
            QCOMPARE(storedRow().value("active_device_id").toString(), b->deviceId());
            QCOMPARE(storedRow().value("is_playing").toBool(), true);
            QVERIFY(b.player->playing);
            for (const RecordedRequest &write : writes().mid(before)) {
                const QJsonObject body = QJsonDocument::fromJson(write.body).object();
                QCOMPARE(body.value("active_device_id").toString(), b->deviceId());
            }
            return;
        }
        // The user's choice stands, and the row is written from it.
        const bool plays = meanwhile == QLatin1String("play");
        QCOMPARE(a.player->track->id, plays ? qint64(3) : qint64(1));
        QCOMPARE(a.player->playing, plays);
        QVERIFY(QTest::qWaitFor(
            [&] { return storedRow().value("track_id").toInteger() == a.player->track->id && !a->isWriting(); }, 5000));
        QCOMPARE(storedRow().value("active_device_id").toString(), a->deviceId());
        QCOMPARE(storedRow().value("is_playing").toBool(), plays);
        QCOMPARE(storedRow().value("position_ms").toInteger(), plays ? 1000 : 5000);
    }

    // The phone hands track 2 over to this device while REST is down: the track cannot be
    // fetched, and what plays here instead (nothing) is written as a report, once, not as the
    // user's action. The phone takes playback back meanwhile, and this device hears it while REST
    // is still down; once REST answers again, the phone's row stands.
    void aFailedRemoteStartDoesNotLandOverANewerRow()
    {
        Device &a = addDevice(QStringLiteral("Desk"));
        bindAndWait(a);
        const QList<backend::RealtimeChannel *> channels = a.client->realtime().channels();
        QCOMPARE(channels.size(), 1);
        QSignalSpy heard(channels.first(), &backend::RealtimeChannel::postgresChange);
        const auto heardFrom = [&heard](const QString &device) {
            return std::any_of(heard.cbegin(), heard.cend(), [&device](const QList<QVariant> &signal) {
                return signal.first().value<backend::PostgresChange>().record.value("active_device_id") == device;
            });
        };
        const Reply unavailable = Reply::error(503, {{"message", "upstream unavailable"}});
        m_backend->route("GET", kTracksPath, unavailable);
        m_backend->route("POST", kSessionsPath, unavailable);

        m_backend->tables().insert("playback_sessions",
                                   sessionRow(a->deviceId(), "Desk", 2, 7500, true, "2026-12-13T18:00:00Z"));
        QVERIFY(QTest::qWaitFor([&] { return writes().size() == 1 && !a->isWriting(); }, 5000));
        QCOMPARE(lastWrittenBody().value("active_device_id").toString(), a->deviceId());
        QCOMPARE(lastWrittenBody().value("is_playing").toBool(), false);
        m_backend->tables().clear(QStringLiteral("playback_sessions"));
        m_backend->tables().insert("playback_sessions",
                                   sessionRow("phone", "Phone", 3, 0, true, "2026-12-13T19:00:00Z"));
        QVERIFY(QTest::qWaitFor([&] { return heardFrom(QStringLiteral("phone")); }, 5000));

        m_backend->clearRoutes();
        QVERIFY(
            QTest::qWaitFor([&] { return a->activeDeviceId() == QStringLiteral("phone") && !a->isWriting(); }, 5000));
        // A retry would come within its longest pause (600 ms and a fifth of it as jitter).
        QTest::qWait(800);
        QCOMPARE(writes().size(), 1);
        QCOMPARE(storedRow().value("active_device_id").toString(), QStringLiteral("phone"));
        QCOMPARE(a->remotePlayingDeviceName(), QStringLiteral("Phone"));
        QVERIFY(!logHasMoves(a.player->log));
    }

    // A beat that fails is not tried again, and the heartbeat goes on: once REST answers, the next
    // beat writes the position of its own moment, and the failed one is not sent again.
    void aBeatAfterAFailedOneWritesOnce()
    {
        Device &a = addDevice(QStringLiteral("Desk"));
        a->setHeartbeatInterval(300ms);
        bindAndWait(a);
        a.player->userPlays(ownTrack(1), 4);
        QVERIFY(QTest::qWaitFor([&] { return writes().size() == 1 && !a->isWriting(); }, 5000));
        // The next write, a beat's, fails; REST answers again at once, and the track plays on.
        LocalBackend *backend = m_backend.get();
        FakePlayer *player = a.player.get();
        m_backend->route("POST", kSessionsPath, [backend, player](const RecordedRequest &) {
            player->time = 9;
            QTimer::singleShot(0, backend, [backend] { backend->clearRoutes(); });
            return Reply::error(503, {{"message", "upstream unavailable"}});
        });

        QVERIFY(QTest::qWaitFor([&] { return writes().size() == 3 && !a->isWriting(); }, 5000));
        const auto bodyOf = [this](int index) { return QJsonDocument::fromJson(writes().at(index).body).object(); };
        QCOMPARE(bodyOf(1).value("position_ms").toInteger(), 4000);
        const QJsonObject beat = bodyOf(2);
        QCOMPARE(beat.value("position_ms").toInteger(), 9000);
        QCOMPARE(beat.value("active_device_id").toString(), a->deviceId());
        QCOMPARE(beat.value("track_id").toInteger(), 1);
        QCOMPARE(beat.value("is_playing").toBool(), true);
        QCOMPARE(storedRow().value("position_ms").toInteger(), 9000);
    }

    void aRetryStopsWhenAnotherDeviceTakesOver()
    {
        Device &a = addDevice(QStringLiteral("Desk"));
        bindAndWait(a);
        m_backend->route("POST", kSessionsPath, Reply::error(503, {{"message", "upstream unavailable"}}));
        a.player->userPlays(ownTrack(1), 1);
        QVERIFY(QTest::qWaitFor([&] { return writes().size() >= 2; }, 5000));   // failed and tried again
        // Meanwhile another device's row arrives: it is newer than what A still tries to write.
        m_server->deliverChange("public", "playback_sessions", "UPDATE",
                                sessionRow("phone", "Phone", 3, 0, true, "2026-12-13T19:00:00Z"), {});
        QVERIFY(QTest::qWaitFor([&] { return a->activeDeviceId() == QStringLiteral("phone"); }, 5000));
        QVERIFY(!a.player->playing);
        QTest::qWait(200);
        m_backend->clearRoutes();
        const auto count = writes().size();
        QTest::qWait(1000);
        QCOMPARE(writes().size(), count);
        QVERIFY(storedRow().isEmpty());
    }

    void pickerActionsFromViews_data()
    {
        QTest::addColumn<QString>("form");     // how the view hands the device over
        QTest::addColumn<bool>("toOther");
        QTest::addColumn<bool>("written");
        QTest::newRow("list element, other") << "element" << true << true;
        QTest::newRow("object, other") << "object" << true << true;
        QTest::newRow("object, this device") << "object" << false << true;
        QTest::newRow("object, unknown platform") << "bad" << true << false;
    }
    void pickerActionsFromViews()
    {
        QFETCH(QString, form);
        QFETCH(bool, toOther);
        QFETCH(bool, written);
        const auto devices = twoDevices();
        Device &a = devices.first;
        Device &b = devices.second;
        const PlaybackDevicePresence target = toOther ? b.presence() : a.presence();
        QVariant device;
        if (form == "element") {
            for (const QVariant &each : a->property("devices").toList()) {
                if (each.value<PlaybackDevicePresence>().deviceId == target.deviceId)
                    device = each;
            }
        } else {
            device = QVariantMap{{"deviceId", target.deviceId}, {"deviceName", target.deviceName},
                                 {"platform", form == "bad" ? QStringLiteral("tv") : QStringLiteral("mac")}};
        }
        QVERIFY(QMetaObject::invokeMethod(a.service.get(), "transfer", Q_ARG(QVariant, device)));
        if (!written) {
            QTest::qWait(200);
            QVERIFY(writes().isEmpty());
            return;
        }
        QVERIFY(QTest::qWaitFor([&] { return !writes().isEmpty(); }, 5000));
        QCOMPARE(QJsonDocument::fromJson(writes().first().body).object().value("active_device_id").toString(),
                 target.deviceId);
    }

    void supersededConnectLeavesNothingBehind_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("rebind");
        for (const char *stage : {"join", "read"}) {
            QTest::newRow(QByteArray(stage).append(", sign-out").constData()) << QString::fromUtf8(stage) << false;
            QTest::newRow(QByteArray(stage).append(", other profile").constData()) << QString::fromUtf8(stage) << true;
        }
    }
    void supersededConnectLeavesNothingBehind()
    {
        QFETCH(QString, stage);
        QFETCH(bool, rebind);
        Device &a = addDevice(QStringLiteral("Desk"));
        m_backend->tables().insert("playback_sessions", sessionRow(a->deviceId(), "Desk", 2, 5000, true));
        if (stage == "join") {
            m_server->setReplyDelay(300);
        } else {
            const QString first = QStringLiteral("eq.") + uppercaseUuidText(kProfile);
            const QJsonObject row = storedRow();
            m_backend->route("GET", kSessionsPath, [first, row](const RecordedRequest &request) {
                Reply reply = Reply::json(request.queryValue("profile_id") == first ? QJsonArray{row} : QJsonArray{});
                reply.delayMs = 300;
                return reply;
            });
        }
        a->bind(kProfile);
        if (stage == "read")
            QVERIFY(QTest::qWaitFor([&] { return !m_backend->requests("GET", kSessionsPath).isEmpty(); }, 5000));
        else
            QVERIFY(QTest::qWaitFor([&] { return !m_server->frames("phx_join").isEmpty(); }, 5000));

        a->bind(rebind ? std::optional<QUuid>(kOtherProfile) : std::nullopt);
        QTest::qWait(800);
        QVERIFY(a.player->log.isEmpty());   // the old profile's row never reached the player
        QVERIFY(QTest::qWaitFor([&] { return m_server->subscriberCount(topicOf(kProfile)) == 0; }, 5000));
        QVERIFY(m_server->presenceState(topicOf(kProfile)).isEmpty());
        if (rebind) {
            QVERIFY(QTest::qWaitFor([&] { return a->isReady(); }, 5000));
            QCOMPARE(a.deviceNames(), QStringList{"iKestro · Desk"});
            QCOMPARE(m_server->presenceState(topicOf(kOtherProfile)).size(), 1);
            QVERIFY(!a->hasSession());
        } else {
            QVERIFY(!a->isReady());
            QVERIFY(a->devices().isEmpty());
            QVERIFY(!a->hasSession());
            QVERIFY(a->profileId() == std::nullopt);
        }
    }

    void drivesTheApplicationPlayer()
    {
        AppDevice desk(*m_backend, m_dir->filePath(QStringLiteral("desk.ini")));
        test::ScriptedMediaPlayers &media = desk.media;
        PlayerViewModel &player = desk.player;
        PlaybackConnectService &service = desk.service;
        m_backend->tables().insert("playback_sessions", sessionRow(service.deviceId(), "Desk", 2, 7500, true));

        // Signing in with a row that names this device playing starts its track here. The
        // position is asked for at once; the media player keeps it until the item has arrived.
        service.bind(kProfile);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return player.currentTrack() && player.currentTrack()->id == 2 && media.last()
                    && media.last()->log.contains("seek 7.5") && !service.isApplyingRemote();
            },
            5000));
        QVERIFY(!media.last()->isLoaded());
        QVERIFY(player.isPlaying());
        media.last()->load(180);
        QCOMPARE(media.last()->position(), 7.5);
        QVERIFY(player.isPlaying());

        // The user pauses here: written as this device, paused, at the position.
        QTest::qWait(100);
        m_backend->clearRequests();
        player.togglePlayPause();
        QVERIFY(QTest::qWaitFor([&] { return !writes().isEmpty() && !service.isWriting(); }, 5000));
        const QJsonObject body = lastWrittenBody();
        QCOMPARE(body.value("active_device_id").toString(), service.deviceId());
        QCOMPARE(body.value("is_playing").toBool(), false);
        QCOMPARE(body.value("track_id").toInteger(), 2);

        // Resumed here, then another device takes over: the player pauses and nothing is written.
        player.togglePlayPause();
        QVERIFY(QTest::qWaitFor([&] { return lastWrittenBody().value("is_playing") == QJsonValue(true) && !service.isWriting(); }, 5000));
        const auto count = writes().size();
        m_server->deliverChange("public", "playback_sessions", "UPDATE",
                                sessionRow("phone", "Phone", 3, 0, true, "2026-12-13T18:00:00Z"), {});
        QVERIFY(QTest::qWaitFor([&] { return !player.isPlaying(); }, 5000));
        QCOMPARE(service.remotePlayingDeviceName(), QStringLiteral("Phone"));
        QTest::qWait(200);
        QCOMPARE(writes().size(), count);
        service.bind(std::nullopt);
    }

    // Another device hands over a track that is not in the queue here. Its end ends playback as
    // the end of a queue does: paused at 0, still loaded, and the heartbeat stops announcing it.
    void handedOverTrackOutsideTheQueueEndsPlayback()
    {
        AppDevice desk(*m_backend, m_dir->filePath(QStringLiteral("desk.ini")));
        test::ScriptedMediaPlayers &media = desk.media;
        PlayerViewModel &player = desk.player;
        PlaybackConnectService &service = desk.service;
        service.setHeartbeatInterval(150ms);
        service.bind(kProfile);
        QVERIFY(QTest::qWaitFor([&] { return service.isReady(); }, 5000));

        // Track 1 plays here, alone in its queue.
        const Track one = run(desk.catalog.fetchTrack(1));
        run(player.play(one, {one}));
        media.last()->load(180);
        QVERIFY(QTest::qWaitFor([&] { return !writes().isEmpty() && !service.isWriting(); }, 5000));

        // The phone hands track 2 over to this device, at 1.5 s.
        m_server->deliverChange("public", "playback_sessions", "UPDATE",
                                sessionRow(service.deviceId(), "Desk", 2, 1500, true, "2026-12-13T18:00:00Z"), {});
        QVERIFY(QTest::qWaitFor([&] { return player.currentTrack() && player.currentTrack()->id == 2; }, 5000));
        QCOMPARE(media.created.size(), 2);
        media.last()->load(180);
        QVERIFY(QTest::qWaitFor([&] { return media.last()->log.contains("seek 1.5") && !service.isApplyingRemote(); }, 5000));
        QVERIFY(player.isPlaying());
        QCOMPARE(player.queue(), QList<Track>{one});

        // While it plays, the heartbeat announces it.
        m_backend->clearRequests();
        QVERIFY(QTest::qWaitFor([&] { return lastWrittenBody().value("track_id").toInteger() == 2; }, 5000));
        QCOMPARE(lastWrittenBody().value("is_playing").toBool(), true);

        media.last()->reachEnd();
        QVERIFY(QTest::qWaitFor([&] { return !player.isPlaying() && player.currentTime() == 0.0; }, 5000));
        QCOMPARE(player.currentTrack()->id, qint64(2));
        QCOMPARE(media.created.size(), 2);   // nothing else started
        QVERIFY(QTest::qWaitFor([&] { return !service.isWriting(); }, 5000));
        const auto count = writes().size();
        QTest::qWait(600);   // four heartbeats' worth
        QCOMPARE(writes().size(), count);
        service.bind(std::nullopt);
    }

    // The service goes (its environment is dropped) while its work is on its way; what answers
    // afterwards, or wakes, finds nothing of it to touch (the sanitizers watch).
    void theServiceGoesWhileItsWorkIsOnItsWay_data()
    {
        QTest::addColumn<QString>("pending");
        QTest::newRow("the row's read on its way") << "read";
        QTest::newRow("a play's write on its way") << "write";
        QTest::newRow("a play's write waiting to be tried again") << "retry";
        QTest::newRow("a hand-over's write on its way") << "transfer";
    }
    void theServiceGoesWhileItsWorkIsOnItsWay()
    {
        QFETCH(QString, pending);
        Device &a = addDevice(QStringLiteral("Desk"));
        a->setRetryDelays(100ms, 100ms);
        const QString held = pending == "read" ? QStringLiteral("GET") : QStringLiteral("POST");
        if (pending != "retry") {
            m_backend->holdReplies([held](const RecordedRequest &request) {
                return request.method == held && request.path == kSessionsPath;
            });
        }
        if (pending == "read") {
            a->bind(kProfile);
        } else {
            if (pending == "retry")
                m_backend->route("POST", kSessionsPath, Reply::error(503, {{"message", "upstream unavailable"}}));
            bindAndWait(a);
            if (pending == "transfer")
                detach(a->transferAsync({QStringLiteral("laptop"), QStringLiteral("Laptop"), PlaybackPlatform::Mac}));
            else
                a.player->userPlays(ownTrack(1));
        }
        if (pending == "retry")
            QVERIFY(QTest::qWaitFor([&] { return !writes().isEmpty() && !a->isWriting(); }, 5000));
        else
            QVERIFY(QTest::qWaitFor([&] { return m_backend->heldReplyCount() == 1; }, 5000));

        a.service.reset();
        m_backend->holdReplies({});
        m_backend->releaseHeldReplies();
        QTest::qWait(300); // past the retry's wait and every answer
        // The player's hook outlives the service and does nothing.
        a.player->userPlays(ownTrack(2));
        QTest::qWait(50);
    }

    void failuresAreDroppedQuietly()
    {
        // Joins the server refuses: bound, not ready, nothing announced or published meanwhile;
        // the binding keeps trying and is ready once joins are accepted again.
        Device &a = addDevice(QStringLiteral("Desk"));
        a->setRetryDelays(400ms, 400ms);
        m_server->refuseJoins(3);
        a->bind(kProfile);
        QTest::qWait(200);
        QVERIFY(!a->isReady());
        QVERIFY(a->devices().isEmpty());
        a.player->userPlays(ownTrack(1));
        QTest::qWait(100);
        QVERIFY(writes().isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return a->isReady(); }, 10000));
        QCOMPARE(m_server->frames(QStringLiteral("phx_join")).size(), 4);
        // What played meanwhile is written once the row is known.
        QVERIFY(QTest::qWaitFor([&] { return writes().size() == 1 && !a->isWriting(); }, 5000));
        QCOMPARE(lastWrittenBody().value("track_id").toInteger(), 1);
        QCOMPARE(lastWrittenBody().value("is_playing").toBool(), true);
        a->bind(std::nullopt);
        m_backend->tables().clear(QStringLiteral("playback_sessions"));
        QTest::qWait(100);
        m_backend->clearRequests();

        // A write the server rejects: the session stays, the gate reopens.
        Device &b = addDevice(QStringLiteral("Laptop"));
        b->setRetryDelays(10s, 10s);   // the failed write's retry stays out of the way below
        m_backend->tables().insert("playback_sessions", sessionRow("phone", "Phone", 2, 100, false));
        bindAndWait(b);
        QVERIFY(QTest::qWaitFor([&] { return b->hasSession(); }, 5000));
        const auto known = *b->session();
        m_backend->route("POST", kSessionsPath, Reply::error(500, {{"message", "boom"}}));
        b.player->userPlays(ownTrack(1));
        QVERIFY(QTest::qWaitFor([&] { return writes().size() == 1; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return !b->isWriting(); }, 5000));
        QCOMPARE(*b->session(), known);

        // A deleted row and a record that does not decode leave the session as it was.
        m_server->deliverChange("public", "playback_sessions", "DELETE", {}, storedRow());
        m_server->deliverChange("public", "playback_sessions", "UPDATE",
                                {{"profile_id", uppercaseUuidText(kProfile)}, {"active_device_id", "x"}}, {});
        settle(b, QStringLiteral("after-failures"));
        QCOMPARE(b->session()->activeDeviceName, QStringLiteral("after-failures"));
        QCOMPARE(b.player->log, (QStringList{"pauseForRemote", "pauseForRemote"}));
    }
};

QTEST_GUILESS_MAIN(ConnectTest)
#include "tst_connect.moc"
