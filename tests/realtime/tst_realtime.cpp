/*
 * Exercises RealtimeClient, RealtimeChannel and RealtimePresence against an in-process
 * LocalRealtimeServer that init creates fresh for every test. The server records the frames it
 * receives, with their event, topic, refs, payload and connection number. It can refuse or swallow
 * joins, drop sockets, stop answering heartbeats and inject changes or topic messages, and tests
 * inspect its log after driving the client. Device bundles one client and one channel on a shared
 * playback topic and counts the presence events that channel emits. Asynchronous results are
 * awaited through test::run and test::failureOf, and later effects through eventually, which keeps
 * the event loop turning while it polls.
 */
#include "backend/realtime/RealtimeClient.h"
#include "backend/realtime/RealtimeError.h"
#include "backend/realtime/RealtimePresence.h"
#include "localbackend/realtime/LocalRealtimeServer.h"
#include "base/ErrorHelpers.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

using namespace kestro;
using namespace kestro::backend;
using namespace std::chrono_literals;
using kestro::localbackend::LocalRealtimeServer;

namespace {

// The publishable key that init gives the server. The join payload carries it as access_token
// whenever no user token is set.
const QString kKey = QStringLiteral("sb_publishable_local");
// A lower-case UUID, so its toUpper form gives a differently spelled filter value for the same
// profile.
const QString kProfile = QStringLiteral("5f0c1e2a-7b3d-4c8e-9a1f-2b3c4d5e6f70");

// Short intervals so every case runs in well under a second; the hang guards are generous.
RealtimeOptions fastOptions()
{
    RealtimeOptions options;
    // Set to one second so no heartbeat timeout hits a normal test; the heartbeat and token tests
    // shorten it themselves.
    options.heartbeatInterval = 1000ms;
    options.reconnectDelay = 60ms;
    // The subscribe retry test lowers this to 150 ms so unanswered joins time out quickly.
    options.timeoutInterval = 1000ms;
    // Retry delays of 5 to 20 ms keep the five join attempts of the retry test within a few
    // hundred milliseconds.
    options.joinRetryBaseDelay = 5ms;
    options.joinRetryMaxDelay = 20ms;
    // The idle-close test waits 300 ms, just beyond this 250 ms, to show that a socket with a
    // channel stays open.
    options.disconnectOnEmptyChannelsAfter = 250ms;
    return options;
}

// The tracked presence fields of a device; the "Mac " name prefix lets presence tests check that
// metas carry what was tracked.
QJsonObject devicePayload(const QString &id)
{
    return {{QStringLiteral("deviceId"), id},
            {QStringLiteral("deviceName"), QStringLiteral("Mac ") + id},
            {QStringLiteral("platform"), QStringLiteral("mac")}};
}

// qWaitFor runs the event loop until predicate returns true or timeoutMs passes, and returns
// whether it became true; the default allows five seconds.
template <typename Predicate>
bool eventually(Predicate predicate, int timeoutMs = 5000)
{
    return QTest::qWaitFor(predicate, timeoutMs);
}

// Sorting makes comparisons with fixed key lists independent of the map's iteration order.
QStringList sortedKeys(const PresenceMap &state)
{
    auto keys = state.keys();
    keys.sort();
    return keys;
}

// One device: a client with one channel on the profile's topic, its presence keyed by `device`.
struct Device {
    // Owning the client ties its socket's life to the Device.
    std::unique_ptr<RealtimeClient> client;
    RealtimeChannel *channel = nullptr;
    // joins and leaves collect the presence key of every join or leave event on the channel; syncs
    // counts sync signals.
    QStringList joins;
    QStringList leaves;
    int syncs = 0;

    // presenceKey is device, so the server files this client's metas under that key. Each
    // connection uses channel as its context object, so Qt drops it once the channel object is
    // destroyed.
    Device(const QUrl &base, const QString &device, RealtimeOptions options = fastOptions())
        : client(std::make_unique<RealtimeClient>(base, kKey, options))
    {
        RealtimeChannelConfig config;
        config.presenceKey = device;
        channel = client->channel(QStringLiteral("playback:") + kProfile, config);
        QObject::connect(channel, &RealtimeChannel::presenceJoin, channel,
                         [this](const QString &key, const PresenceMetas &, const PresenceMetas &) { joins.append(key); });
        QObject::connect(channel, &RealtimeChannel::presenceLeave, channel,
                         [this](const QString &key, const PresenceMetas &, const PresenceMetas &) { leaves.append(key); });
        QObject::connect(channel, &RealtimeChannel::presenceSync, channel, [this] { ++syncs; });
    }

    // The argument only fills the tracked payload; the presence key was fixed in the constructor.
    // track must report PushStatus::Ok, otherwise QCOMPARE returns from join early.
    void join(const QString &device)
    {
        test::run(channel->subscribe(), 5000);
        const auto status = test::run(channel->track(devicePayload(device)), 5000);
        QCOMPARE(status, PushStatus::Ok);
    }

    // The keys this device's channel currently sees as online, sorted.
    QStringList online() const { return sortedKeys(channel->presenceState()); }
};

} // namespace

class TestRealtime : public QObject {
    Q_OBJECT

private slots:
    // A fresh server for each test, so connection numbers, frame logs and presence state belong to
    // that test alone.
    void init()
    {
        m_server = std::make_unique<LocalRealtimeServer>();
        m_server->setPublishableKey(kKey);
        QVERIFY(m_server->listen());
    }
    // Destroying the server after each test closes whatever sockets the test left open.
    void cleanup() { m_server.reset(); }

    void connectsToTheRealtimeEndpointAndJoinsWithTheChannelConfig()
    {
        RealtimeClient client(m_server->baseUrl(), kKey, fastOptions());
        RealtimeChannelConfig config;
        config.presenceKey = QStringLiteral("device-a");
        // The filter names the profile in upper case; the expected join payload repeats that
        // spelling, so the client passes the filter on unchanged.
        config.postgresChanges.append({QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("playback_sessions"),
                                       QStringLiteral("profile_id=eq.") + kProfile.toUpper()});
        auto *channel = client.channel(QStringLiteral("playback:") + kProfile, config);
        // The channel name gains a "realtime:" prefix to form its topic.
        QCOMPARE(channel->topic(), QStringLiteral("realtime:playback:") + kProfile);
        QCOMPARE(client.status(), RealtimeClient::Status::Disconnected); // nothing opens before a subscribe

        test::run(channel->subscribe(), 5000);
        QVERIFY(channel->isJoined());

        // Exactly one socket was opened, at the versioned websocket path, with the publishable key
        // and protocol version in its query.
        QCOMPARE(m_server->connectionUrls().size(), 1);
        const auto url = m_server->connectionUrls().first();
        QCOMPARE(url.path(), QStringLiteral("/realtime/v1/websocket"));
        const QUrlQuery query(url);
        QCOMPARE(query.queryItemValue(QStringLiteral("apikey")), kKey);
        QCOMPARE(query.queryItemValue(QStringLiteral("vsn")), QStringLiteral("2.0.0"));

        const auto joins = m_server->frames(QStringLiteral("phx_join"));
        QCOMPARE(joins.size(), 1);
        // A join frame carries its own ref as its join reference.
        QCOMPARE(joins[0].joinRef, joins[0].ref);
        const auto payload = joins[0].payload;
        // Broadcast self and ack are off, presence is enabled under the configured key, the
        // channel is not private, and access_token falls back to the publishable key because no
        // token provider was given.
        const auto expected = QJsonDocument::fromJson(R"({
            "config": {
                "broadcast": {"self": false, "ack": false},
                "presence": {"key": "device-a", "enabled": true},
                "postgres_changes": [{"event": "*", "schema": "public", "table": "playback_sessions",
                                      "filter": "profile_id=eq.5F0C1E2A-7B3D-4C8E-9A1F-2B3C4D5E6F70"}],
                "private": false
            },
            "access_token": "sb_publishable_local"})").object();
        QCOMPARE(payload, expected);
    }

    void presenceOfTwoClientsJoinsAndLeaves()
    {
        Device a(m_server->baseUrl(), QStringLiteral("device-a"));
        Device b(m_server->baseUrl(), QStringLiteral("device-b"));
        a.join(QStringLiteral("device-a"));
        b.join(QStringLiteral("device-b"));

        const QStringList both{QStringLiteral("device-a"), QStringLiteral("device-b")};
        // Each device must see both keys, its own and the other's, before presence details are
        // checked.
        QVERIFY(eventually([&] { return a.online() == both && b.online() == both; }));
        QVERIFY(a.joins.contains(QStringLiteral("device-b")));
        QVERIFY(b.joins.contains(QStringLiteral("device-a")));
        const auto metas = a.channel->presenceState().value(QStringLiteral("device-b"));
        QCOMPARE(metas.size(), 1);
        QCOMPARE(metas[0].value(QStringLiteral("deviceName")).toString(), QStringLiteral("Mac device-b"));
        QCOMPARE(metas[0].value(QStringLiteral("platform")).toString(), QStringLiteral("mac"));
        // The server adds a phx_ref to each meta, and the merge logic uses it to tell metas apart.
        QVERIFY(!metas[0].value(QStringLiteral("phx_ref")).toString().isEmpty());

        // Tracking again with another payload replaces the meta instead of adding one.
        auto renamed = devicePayload(QStringLiteral("device-b"));
        renamed.insert(QStringLiteral("deviceName"), QStringLiteral("Renamed"));
        test::run(b.channel->track(renamed), 5000);
        QVERIFY(eventually([&] {
            const auto now = a.channel->presenceState().value(QStringLiteral("device-b"));
            return now.size() == 1 && now[0].value(QStringLiteral("deviceName")).toString() == QStringLiteral("Renamed");
        }));

        // untrack removes b's only meta, so the key disappears for a and a leave event is
        // recorded.
        test::run(b.channel->untrack(), 5000);
        QVERIFY(eventually([&] { return a.online() == QStringList{QStringLiteral("device-a")}; }));
        QVERIFY(a.leaves.contains(QStringLiteral("device-b")));

        // Tracking again after untrack brings the key back online for a.
        test::run(b.channel->track(devicePayload(QStringLiteral("device-b"))), 5000);
        QVERIFY(eventually([&] { return a.online() == both; }));

        // Removing the channel leaves the topic; the other side sees the device go.
        a.leaves.clear();
        b.client->removeChannel(b.channel);
        QVERIFY(eventually([&] { return a.leaves.contains(QStringLiteral("device-b")); }));
        QCOMPARE(a.online(), QStringList{QStringLiteral("device-a")});
        // The server's subscriber count for the topic falls to one, leaving only a.
        QVERIFY(eventually([&] { return m_server->subscriberCount(a.channel->topic()) == 1; }));
    }

    // Two connections tracking under the same key keep one meta each under that key. Removing one
    // channel drops its meta but keeps the key online through the other.
    void sameKeyOnTwoConnectionsKeepsTwoMetas()
    {
        Device a(m_server->baseUrl(), QStringLiteral("device-a"));
        Device a2(m_server->baseUrl(), QStringLiteral("device-a"));
        a.join(QStringLiteral("device-a"));
        a2.join(QStringLiteral("device-a"));
        QVERIFY(eventually([&] { return a.channel->presenceState().value(QStringLiteral("device-a")).size() == 2; }));
        a2.client->removeChannel(a2.channel);
        QVERIFY(eventually([&] { return a.channel->presenceState().value(QStringLiteral("device-a")).size() == 1; }));
        QCOMPARE(a.online(), QStringList{QStringLiteral("device-a")});
    }

    void changesReachOnlyMatchingSubscriptionsInOrder()
    {
        RealtimeClient client(m_server->baseUrl(), kKey, fastOptions());
        const auto table = QStringLiteral("playback_sessions");
        const auto other = QStringLiteral("0a0b0c0d-0000-4000-8000-000000000001");

        // Registers the change filter before subscribing, so it is part of the join, then collects
        // every change the channel emits into the given list.
        auto subscribe = [&](const QString &name, const QString &filter, QList<PostgresChange> *into) {
            auto *channel = client.channel(name);
            channel->onPostgresChanges({QStringLiteral("*"), QStringLiteral("public"), table, filter});
            connect(channel, &RealtimeChannel::postgresChange, this, [into](const PostgresChange &change) { into->append(change); });
            test::run(channel->subscribe(), 5000);
        };
        QList<PostgresChange> mine;
        QList<PostgresChange> theirs;
        QList<PostgresChange> everything;
        // The filter carries the id in upper case, the row in lower case: the database compares UUIDs.
        subscribe(QStringLiteral("playback:mine"), QStringLiteral("profile_id=eq.") + kProfile.toUpper(), &mine);
        subscribe(QStringLiteral("playback:theirs"), QStringLiteral("profile_id=eq.") + other, &theirs);
        // An empty filter takes every change of the table.
        subscribe(QStringLiteral("playback:all"), QString(), &everything);

        const QJsonObject first{{QStringLiteral("profile_id"), kProfile}, {QStringLiteral("position_ms"), 1000},
                                {QStringLiteral("is_playing"), true}};
        auto second = first;
        second.insert(QStringLiteral("position_ms"), 2000);
        auto third = first;
        third.insert(QStringLiteral("is_playing"), false);
        // Five changes are sent: an insert and two updates of kProfile's row, an insert into
        // another table, and a delete whose row exists only as the old record.
        m_server->deliverChange(QStringLiteral("public"), table, QStringLiteral("INSERT"), first, {});
        m_server->deliverChange(QStringLiteral("public"), table, QStringLiteral("UPDATE"), second, first);
        m_server->deliverChange(QStringLiteral("public"), table, QStringLiteral("UPDATE"), third, second);
        m_server->deliverChange(QStringLiteral("public"), QStringLiteral("tracks"), QStringLiteral("INSERT"), first, {});
        m_server->deliverChange(QStringLiteral("public"), table, QStringLiteral("DELETE"), {},
                                {{QStringLiteral("profile_id"), kProfile}});

        // The unfiltered channel must receive the four table changes; the change to the other
        // table never reaches any of these channels.
        QVERIFY(eventually([&] { return everything.size() == 4; }));
        // mine holds three changes and not the delete, and each update carries the previous row as
        // oldRecord.
        QCOMPARE(mine.size(), 3);
        QCOMPARE(mine[0].type, QStringLiteral("INSERT"));
        QCOMPARE(mine[0].record, first);
        QCOMPARE(mine[1].type, QStringLiteral("UPDATE"));
        QCOMPARE(mine[1].record, second);
        QCOMPARE(mine[1].oldRecord, first);
        QCOMPARE(mine[2].record, third);
        QCOMPARE(mine[2].schema, QStringLiteral("public"));
        QCOMPARE(mine[2].table, table);
        // Each change carries its commit timestamp as a JSON string.
        QVERIFY(mine[2].commitTimestamp.isString());
        QVERIFY(theirs.isEmpty());
        // For a delete, the record is empty and the row appears only in oldRecord.
        QCOMPARE(everything[3].type, QStringLiteral("DELETE"));
        QCOMPARE(everything[3].oldRecord.value(QStringLiteral("profile_id")).toString(), kProfile);
        QVERIFY(everything[3].record.isEmpty());
    }

    void eventKindFiltersChanges()
    {
        RealtimeClient client(m_server->baseUrl(), kKey, fastOptions());
        auto *channel = client.channel(QStringLiteral("inserts"));
        // Only INSERT events of the tracks table are subscribed, with no row filter.
        channel->onPostgresChanges({QStringLiteral("INSERT"), QStringLiteral("public"), QStringLiteral("tracks"), {}});
        QStringList seen;
        connect(channel, &RealtimeChannel::postgresChange, this, [&](const PostgresChange &change) { seen.append(change.type); });
        test::run(channel->subscribe(), 5000);
        const QJsonObject row{{QStringLiteral("id"), 1}};
        m_server->deliverChange(QStringLiteral("public"), QStringLiteral("tracks"), QStringLiteral("UPDATE"), row, row);
        m_server->deliverChange(QStringLiteral("public"), QStringLiteral("tracks"), QStringLiteral("INSERT"), row, {});
        // The UPDATE is sent first. After the first arrival, a 20 ms wait gives a wrongly
        // delivered update time to appear before the list is checked.
        QVERIFY(eventually([&] { return !seen.isEmpty(); }));
        QTest::qWait(20);
        QCOMPARE(seen, QStringList{QStringLiteral("INSERT")});
    }

    void droppedSocketReconnectsRejoinsAndRetracksWithoutGhosts()
    {
        Device a(m_server->baseUrl(), QStringLiteral("device-a"));
        Device b(m_server->baseUrl(), QStringLiteral("device-b"));
        Device c(m_server->baseUrl(), QStringLiteral("device-c"));
        a.join(QStringLiteral("device-a"));
        b.join(QStringLiteral("device-b"));
        c.join(QStringLiteral("device-c"));
        const QStringList all{QStringLiteral("device-a"), QStringLiteral("device-b"), QStringLiteral("device-c")};
        // Three devices on one topic, each seeing all three keys, form the baseline before a's
        // socket is dropped.
        QVERIFY(eventually([&] { return a.online() == all && b.online() == all && c.online() == all; }));

        QStringList lost;
        connect(a.client.get(), &RealtimeClient::connectionLost, this, [&](const QString &reason) { lost.append(reason); });
        // Device a loses its connection (connections are numbered in opening order); while it is
        // away device c goes offline, which a can only learn from the fresh snapshot.
        m_server->dropConnection(1);
        // After its socket drops, a's channel enters the Errored state before it rejoins.
        QVERIFY(eventually([&] { return a.channel->state() == RealtimeChannel::State::Errored; }));
        // c leaves while a is disconnected, so a can only learn of it from the snapshot it gets on
        // rejoining.
        c.client->removeChannel(c.channel);
        // Clearing the leaves means the leave of c checked below comes from the rejoin and not
        // from earlier traffic.
        a.leaves.clear();

        const QStringList ab{QStringLiteral("device-a"), QStringLiteral("device-b")};
        QVERIFY(eventually([&] { return a.channel->isJoined() && a.online() == ab && b.online() == ab; }));
        // Only one connectionLost is reported for the drop, even though the client reconnected.
        QCOMPARE(lost.size(), 1);
        QVERIFY(a.leaves.contains(QStringLiteral("device-c")));
        // One meta per device on both sides: the old one of a is gone, not kept beside the new one.
        QVERIFY(eventually([&] { return b.channel->presenceState().value(QStringLiteral("device-a")).size() == 1; }));
        QCOMPARE(a.channel->presenceState().value(QStringLiteral("device-a")).size(), 1);
        QCOMPARE(a.channel->presenceState().value(QStringLiteral("device-b")).size(), 1);

        // The owner did nothing: the client rejoined and tracked again on the new socket.
        QCOMPARE(m_server->connectionsOpened(), 4);
        int rejoins = 0;
        int retracks = 0;
        // On that new socket the client sent exactly one join and one presence frame, and the
        // presence frame repeats a's tracked payload.
        for (const auto &frame : m_server->frames()) {
            if (frame.connection != 4)
                continue;
            rejoins += frame.event == QStringLiteral("phx_join");
            if (frame.event == QStringLiteral("presence")) {
                ++retracks;
                QCOMPARE(frame.payload.value(QStringLiteral("payload")).toObject(), devicePayload(QStringLiteral("device-a")));
            }
        }
        QCOMPARE(rejoins, 1);
        QCOMPARE(retracks, 1);

        // Both sides lose the socket at once and find each other again.
        m_server->dropAllConnections();
        // Six connections are the four so far plus one new socket each for a and b.
        QVERIFY(eventually([&] { return m_server->connectionsOpened() == 6; }));
        QVERIFY(eventually([&] {
            // The server must hold exactly two keys and each side exactly one meta for the other,
            // so no meta from the dropped sockets survives.
            return m_server->presenceState(a.channel->topic()).size() == 2 && a.channel->isJoined() && b.channel->isJoined() && a.online() == ab && b.online() == ab
                && a.channel->presenceState().value(QStringLiteral("device-b")).size() == 1
                && b.channel->presenceState().value(QStringLiteral("device-a")).size() == 1;
        }));
    }

    void serverChannelErrorRejoinsAndStaleFramesAreIgnored()
    {
        Device a(m_server->baseUrl(), QStringLiteral("device-a"));
        a.join(QStringLiteral("device-a"));
        const auto topic = a.channel->topic();
        QVERIFY(eventually([&] { return a.online() == QStringList{QStringLiteral("device-a")}; }));
        QList<QJsonObject> system;
        connect(a.channel, &RealtimeChannel::systemMessage, this, [&](const QJsonObject &payload) { system.append(payload); });

        // A snapshot from an earlier join of the channel must not replace the current state.
        const QJsonObject ghost{{QStringLiteral("ghost"),
                                 QJsonObject{{QStringLiteral("metas"), QJsonArray{QJsonObject{{QStringLiteral("phx_ref"), QStringLiteral("x")}}}}}}};
        // Stale tags the snapshot with an earlier join reference of the channel, so the client
        // must not apply it.
        m_server->sendToTopic(topic, QStringLiteral("presence_state"), ghost, LocalRealtimeServer::JoinRef::Stale);
        const QJsonObject notice{{QStringLiteral("extension"), QStringLiteral("system")},
                                 {QStringLiteral("status"), QStringLiteral("ok")},
                                 {QStringLiteral("message"), QStringLiteral("hello")}};
        // The notice is sent with the current join reference and after the stale snapshot; once it
        // arrives, the state is checked to still hold only device-a.
        m_server->sendToTopic(topic, QStringLiteral("system"), notice);
        QVERIFY(eventually([&] { return !system.isEmpty(); }));
        // The system payload reaches the systemMessage signal unchanged.
        QCOMPARE(system.first(), notice);
        QCOMPARE(a.online(), QStringList{QStringLiteral("device-a")});

        // The server's channel failed: the client joins again and tracks again by itself.
        m_server->clearFrames();
        // A phx_error on the topic marks the channel as failed on the server, and the client then
        // joins and tracks again without being asked.
        m_server->sendToTopic(topic, QStringLiteral("phx_error"), {});
        QVERIFY(eventually([&] {
            return a.channel->isJoined() && m_server->frames(QStringLiteral("phx_join")).size() == 1
                && m_server->frames(QStringLiteral("presence")).size() == 1;
        }));
        // After the rejoin, the server and the client each hold a single meta for device-a, so the
        // re-track replaced the old meta and did not add one.
        QVERIFY(eventually([&] {
            const auto state = m_server->presenceState(topic);
            return state.size() == 1 && state.value(QStringLiteral("device-a")).toObject().value(QStringLiteral("metas")).toArray().size() == 1
                && a.channel->presenceState().value(QStringLiteral("device-a")).size() == 1;
        }));
    }

    void changesFlowAgainAfterReconnect()
    {
        RealtimeClient client(m_server->baseUrl(), kKey, fastOptions());
        auto *channel = client.channel(QStringLiteral("rows"));
        channel->onPostgresChanges({QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("tracks"), {}});
        int seen = 0;
        connect(channel, &RealtimeChannel::postgresChange, this, [&] { ++seen; });
        test::run(channel->subscribe(), 5000);
        m_server->dropAllConnections();
        // Two connections are the first plus the reconnect. The channel joins again with its
        // change filter, so the insert sent afterwards is delivered once.
        QVERIFY(eventually([&] { return m_server->connectionsOpened() == 2 && channel->isJoined(); }));
        m_server->deliverChange(QStringLiteral("public"), QStringLiteral("tracks"), QStringLiteral("INSERT"),
                                {{QStringLiteral("id"), 7}}, {});
        QVERIFY(eventually([&] { return seen == 1; }));
    }

    void subscribeGivesUpAfterTheConfiguredAttempts_data()
    {
        // refusals is how many joins the server refuses and swallow makes it leave joins
        // unanswered. Every row expects five join frames: four refusals and then a success, or
        // five failures after which subscribe fails with an error whose reason contains the given
        // text.
        QTest::addColumn<int>("refusals");
        QTest::addColumn<bool>("swallow");
        QTest::addColumn<bool>("joins");
        QTest::addColumn<int>("joinFrames");
        QTest::addColumn<QString>("reason");

        QTest::newRow("four refusals, fifth join succeeds") << 4 << false << true << 5 << QString();
        QTest::newRow("five refusals throw") << 5 << false << false << 5 << QStringLiteral("Unauthorized");
        QTest::newRow("five unanswered joins throw") << 0 << true << false << 5 << QStringLiteral("join timed out");
    }
    void subscribeGivesUpAfterTheConfiguredAttempts()
    {
        QFETCH(int, refusals);
        QFETCH(bool, swallow);
        QFETCH(bool, joins);
        QFETCH(int, joinFrames);
        QFETCH(QString, reason);

        auto options = fastOptions();
        // With 150 ms per unanswered join, five attempts plus retry delays of at most 20 ms each
        // finish in under a second, far inside the 10 s limit.
        options.timeoutInterval = 150ms;
        RealtimeClient client(m_server->baseUrl(), kKey, options);
        m_server->refuseJoins(refusals);
        m_server->setSwallowReplies(swallow);
        auto *channel = client.channel(QStringLiteral("room"));
        const auto failure = test::failureOf(channel->subscribe(), 10000);
        QCOMPARE(m_server->frames(QStringLiteral("phx_join")).size(), joinFrames);
        if (joins) {
            QVERIFY(!failure);
            QVERIFY(channel->isJoined());
            return;
        }
        QVERIFY(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const RealtimeError &error) {
            QVERIFY2(error.reason().contains(reason), qPrintable(error.reason()));
        }
        // A subscribe that gave up leaves the channel Closed.
        QCOMPARE(channel->state(), RealtimeChannel::State::Closed);
        // It stays given up: no further joins follow.
        QTest::qWait(100);
        // 100 ms is much longer than the 20 ms maximum retry delay, so an unchanged join count
        // shows no further attempt was made.
        QCOMPARE(m_server->frames(QStringLiteral("phx_join")).size(), joinFrames);
    }

    void unansweredHeartbeatCountsAsDeadSocket()
    {
        // A beat that a loaded machine answers in time: a reply that comes after the next tick
        // rightly ends the socket, so a short beat here would test the machine, not the client.
        auto options = fastOptions();
        options.heartbeatInterval = 500ms;
        RealtimeClient client(m_server->baseUrl(), kKey, options);
        QStringList lost;
        connect(&client, &RealtimeClient::connectionLost, this, [&](const QString &reason) { lost.append(reason); });
        auto *channel = client.channel(QStringLiteral("room"));
        test::run(channel->subscribe(), 5000);
        QVERIFY(eventually([&] { return !m_server->frames(QStringLiteral("heartbeat")).isEmpty(); }));
        const auto heartbeat = m_server->frames(QStringLiteral("heartbeat")).first();
        // Heartbeats go to the "phoenix" topic with no join reference, so they belong to the
        // socket and not to a channel.
        QCOMPARE(heartbeat.topic, QStringLiteral("phoenix"));
        QVERIFY(heartbeat.joinRef.isNull());

        // Answered heartbeats keep the socket: a tick that finds its beat answered sends the next
        // one on the same connection, so the third beat there shows two kept.
        QVERIFY(eventually([&] { return m_server->frames(QStringLiteral("heartbeat")).size() >= 3; }));
        QCOMPARE(lost, QStringList());
        // Still one connection, so answered beats never caused a reconnect.
        QCOMPARE(m_server->connectionsOpened(), 1);

        // With heartbeats unanswered, the next tick finds its beat unanswered and the client
        // reports connectionLost with the reason "heartbeat timeout".
        m_server->setAnswerHeartbeats(false);
        QVERIFY(eventually([&] { return !lost.isEmpty(); }));
        QCOMPARE(lost.first(), QStringLiteral("heartbeat timeout"));
        // Heartbeats are answered again, so the reconnected socket can stay up and the channel can
        // rejoin.
        m_server->setAnswerHeartbeats(true);
        // A machine busier still may miss a beat of the new socket too: it reconnects again.
        QVERIFY(eventually([&] { return m_server->connectionsOpened() >= 2 && channel->isJoined(); }));
    }

    void tokenChangesReachJoinedChannels()
    {
        QString providerToken = QStringLiteral("token-1");
        auto options = fastOptions();
        options.heartbeatInterval = 100ms;
        // The provider lambda reads providerToken by reference, so assigning to it changes what
        // the client gets next. The 100 ms heartbeat makes a refresh the client learns only from
        // the provider go out quickly.
        RealtimeClient client(m_server->baseUrl(), kKey, options, [&] { return providerToken; });
        auto *first = client.channel(QStringLiteral("one"));
        auto *second = client.channel(QStringLiteral("two"));
        test::run(first->subscribe(), 5000);
        test::run(second->subscribe(), 5000);
        // Both joins took their token from the provider, so neither carries the publishable key.
        for (const auto &join : m_server->frames(QStringLiteral("phx_join")))
            QCOMPARE(join.payload.value(QStringLiteral("access_token")).toString(), QStringLiteral("token-1"));

        providerToken = QStringLiteral("token-2");
        // setAuth pushes an access_token frame on every joined channel: two channels give two
        // frames, one per topic.
        client.setAuth(QStringLiteral("token-2"));
        QVERIFY(eventually([&] { return m_server->frames(QStringLiteral("access_token")).size() == 2; }));
        QSet<QString> topics;
        for (const auto &push : m_server->frames(QStringLiteral("access_token"))) {
            QCOMPARE(push.payload.value(QStringLiteral("access_token")).toString(), QStringLiteral("token-2"));
            topics.insert(push.topic);
            // Sent within the current join.
            QVERIFY(!push.joinRef.isNull());
        }
        QCOMPARE(topics, (QSet<QString>{first->topic(), second->topic()}));

        // A refresh the client only learns from its provider goes out with the next heartbeat.
        m_server->clearFrames();
        providerToken = QStringLiteral("token-3");
        // Only the provider value changed. The check expects the next heartbeat to lead to one
        // token push per channel, carrying token-3.
        QVERIFY(eventually([&] { return m_server->frames(QStringLiteral("access_token")).size() == 2; }));
        QCOMPARE(m_server->frames(QStringLiteral("access_token")).first().payload.value(QStringLiteral("access_token")).toString(),
                 QStringLiteral("token-3"));

        // Rejoins carry the current token; signing out falls back to the publishable key.
        m_server->clearFrames();
        m_server->dropAllConnections();
        // After the drop, each channel's rejoin carries the token the provider now returns.
        QVERIFY(eventually([&] { return m_server->frames(QStringLiteral("phx_join")).size() == 2; }));
        QCOMPARE(m_server->frames(QStringLiteral("phx_join")).first().payload.value(QStringLiteral("access_token")).toString(),
                 QStringLiteral("token-3"));
        QVERIFY(eventually([&] { return first->isJoined() && second->isJoined(); }));
        m_server->clearFrames();
        // With both the provider and setAuth cleared, the pushes carry the publishable key
        // instead.
        providerToken.clear();
        client.setAuth(QString());
        QVERIFY(eventually([&] { return m_server->frames(QStringLiteral("access_token")).size() == 2; }));
        QCOMPARE(m_server->frames(QStringLiteral("access_token")).first().payload.value(QStringLiteral("access_token")).toString(), kKey);
    }

    void socketClosesOnlyAfterTheLastChannelHasBeenGoneForTheIdleTime()
    {
        RealtimeClient client(m_server->baseUrl(), kKey, fastOptions());
        auto *channel = client.channel(QStringLiteral("room"));
        test::run(channel->subscribe(), 5000);
        // Removing the last channel does not close the socket immediately; the client stays
        // Connected during the idle delay.
        client.removeChannel(channel);
        QCOMPARE(client.status(), RealtimeClient::Status::Connected);

        // A channel made again within the idle time reuses the socket.
        auto *again = client.channel(QStringLiteral("room"));
        test::run(again->subscribe(), 5000);
        QCOMPARE(m_server->connectionsOpened(), 1);
        QTest::qWait(300); // longer than the idle time: a channel exists, so the socket stays
        QCOMPARE(client.status(), RealtimeClient::Status::Connected);

        client.removeChannel(again);
        QCOMPARE(client.status(), RealtimeClient::Status::Connected);
        // Once the last channel has been gone for the idle delay, the client disconnects and the
        // server sees no open connection.
        QVERIFY(eventually([&] { return client.status() == RealtimeClient::Status::Disconnected; }));
        QVERIFY(eventually([&] { return m_server->openConnections() == 0; }));
        // A clean close is not followed by a reconnect.
        QTest::qWait(200);
        // Still one connection after 200 ms, so the idle close did not trigger a reconnect.
        QCOMPARE(m_server->connectionsOpened(), 1);
        QCOMPARE(client.status(), RealtimeClient::Status::Disconnected);
    }

    void unsubscribeLeavesAndStopsRejoining()
    {
        RealtimeClient client(m_server->baseUrl(), kKey, fastOptions());
        RealtimeChannelConfig config;
        config.presenceKey = QStringLiteral("device-a");
        auto *channel = client.channel(QStringLiteral("room"), config);
        test::run(channel->subscribe(), 5000);
        // unsubscribe sends one phx_leave and closes the channel, and the server then counts no
        // subscriber on the topic.
        test::run(channel->unsubscribe(), 5000);
        QCOMPARE(channel->state(), RealtimeChannel::State::Closed);
        QCOMPARE(m_server->frames(QStringLiteral("phx_leave")).size(), 1);
        QCOMPARE(m_server->subscriberCount(channel->topic()), 0);
        m_server->dropAllConnections();
        // The client still reconnects after the drop. The join count staying at one shows that the
        // closed channel is not rejoined on the new socket.
        QVERIFY(eventually([&] { return m_server->connectionsOpened() == 2; }));
        QTest::qWait(50);
        QCOMPARE(m_server->frames(QStringLiteral("phx_join")).size(), 1);

        // Subscribing again works on the same channel.
        test::run(channel->subscribe(), 5000);
        QVERIFY(channel->isJoined());
    }

    void removedChannelReleasesAWaitingSubscribe()
    {
        RealtimeClient client(m_server->baseUrl(), kKey, fastOptions());
        // With replies swallowed, the join stays pending, and the subscribe result is kept in
        // waiting.
        m_server->setSwallowReplies(true);
        auto *channel = client.channel(QStringLiteral("room"));
        auto waiting = channel->subscribe();
        QVERIFY(eventually([&] { return !m_server->frames(QStringLiteral("phx_join")).isEmpty(); }));
        // Removing the channel while its subscribe is pending fails that subscribe with a
        // cancellation error instead of leaving it waiting.
        client.removeChannel(channel);
        const auto failure = test::failureOf(std::move(waiting), 5000);
        QVERIFY(failure);
        QVERIFY(isCancellationError(failure));
    }

    // Presence merging on its own, frame by frame.
    void presenceSnapshotReplacesStateAndHeldDiffsFollow()
    {
        // Builds a presence map of key to {metas: [{phx_ref}]}, appending for a repeated key, so
        // {b,b1},{b,b2} gives b two metas.
        auto metas = [](std::initializer_list<std::pair<const char *, const char *>> entries) {
            QJsonObject map;
            for (const auto &[key, ref] : entries) {
                auto list = map.value(QLatin1String(key)).toObject().value(QStringLiteral("metas")).toArray();
                list.append(QJsonObject{{QStringLiteral("phx_ref"), QLatin1String(ref)}});
                map.insert(QLatin1String(key), QJsonObject{{QStringLiteral("metas"), list}});
            }
            return map;
        };
        RealtimePresence presence;
        // beginJoin starts a join, and diffs that arrive before the next snapshot are held until
        // it does.
        presence.beginJoin();
        // A diff before the snapshot waits for it.
        auto held = presence.applyDiff({{QStringLiteral("joins"), metas({{"c", "c1"}})}, {QStringLiteral("leaves"), QJsonObject()}});
        QVERIFY(held.events.isEmpty());
        QVERIFY(!held.synced);
        // The snapshot holds a and b with two metas; the held diff then adds c, and the result is
        // marked as synced.
        auto first = presence.applyState(metas({{"a", "a1"}, {"b", "b1"}, {"b", "b2"}}));
        QVERIFY(first.synced);
        QCOMPARE(sortedKeys(presence.state()), (QStringList{"a", "b", "c"}));
        QCOMPARE(presence.state().value("b").size(), 2);

        // Rejoin: b's second meta and c are gone, a has a new meta.
        presence.beginJoin();
        auto second = presence.applyState(metas({{"a", "a9"}, {"b", "b1"}}));
        QCOMPARE(sortedKeys(presence.state()), (QStringList{"a", "b"}));
        QCOMPARE(presence.state().value("a").size(), 1);
        QCOMPARE(presence.state().value("a")[0].value("phx_ref").toString(), QStringLiteral("a9"));
        QCOMPARE(presence.state().value("b").size(), 1);
        // Comparing the new snapshot with the old state yields one diff. Its leaves cover a, b and
        // c, while its joins hold only a with its new meta, since b1 survives.
        QCOMPARE(second.diffs.size(), 1);
        QCOMPARE(sortedKeys(second.diffs[0].leaves), (QStringList{"a", "b", "c"}));
        QCOMPARE(sortedKeys(second.diffs[0].joins), (QStringList{"a"}));
        int leavesOfC = 0;
        // The rejoin reports exactly one leave event for c.
        for (const auto &event : second.events)
            leavesOfC += event.kind == RealtimePresence::Event::Kind::Leave && event.key == "c";
        QCOMPARE(leavesOfC, 1);

        // A leave of an unknown meta changes nothing; the last meta's leave removes the key.
        presence.applyDiff({{QStringLiteral("joins"), QJsonObject()}, {QStringLiteral("leaves"), metas({{"b", "zz"}})}});
        QCOMPARE(presence.state().value("b").size(), 1);
        presence.applyDiff({{QStringLiteral("joins"), QJsonObject()}, {QStringLiteral("leaves"), metas({{"b", "b1"}})}});
        QVERIFY(!presence.state().contains("b"));
    }

private:
    // Created in init and destroyed in cleanup, so it exists only during a single test.
    std::unique_ptr<LocalRealtimeServer> m_server;
};

// Runs the tests with a QCoreApplication; nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestRealtime)
#include "tst_realtime.moc"
