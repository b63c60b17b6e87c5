// The realtime client as the app uses it: through BackendClient, against the full local backend
// (REST writes turning into change events, auth tokens reaching joined channels).

#include "backend/BackendClient.h"
#include "backend/auth/AuthClient.h"
#include "backend/realtime/RealtimeClient.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/realtime/LocalRealtime.h"
#include "localbackend/realtime/LocalRealtimeServer.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace kestro;
using namespace kestro::backend;
using namespace kestro::localbackend;
using namespace std::chrono_literals;

namespace {

// Fixed profile UUID whose channel should receive the writes. Its lowercase form is what goes into
// the written row, while playbackChannel puts the uppercase form into the filter, so the delivery
// this test expects depends on that match ignoring case.
const QString kProfile = QStringLiteral("5f0c1e2a-7b3d-4c8e-9a1f-2b3c4d5e6f70");
// A second profile whose channel is joined alongside the first. No row is ever written for it, so
// anything it receives was routed wrongly.
const QString kOther = QStringLiteral("0a0b0c0d-0000-4000-8000-000000000001");

// Options shared by every client in this file. They are passed per BackendClient, so the two
// clients in one test get identical timing.
BackendClientOptions fastOptions()
{
    BackendClientOptions options;
    // One socket per client throughout: no test here is about liveness, and a missed beat on a
    // busy machine would reconnect and lose the frames a test waits for.
    options.realtime.heartbeatInterval = 5000ms;
    // Short retry and rejoin delays keep any reconnect or rejoin well inside the 5000 ms waits the
    // tests use.
    options.realtime.reconnectDelay = 50ms;
    options.realtime.timeoutInterval = 5000ms;
    options.realtime.joinRetryBaseDelay = 5ms;
    options.realtime.disconnectOnEmptyChannelsAfter = 200ms;
    return options;
}

// Joins the playback topic for one profile with presence key "device". It listens to every event
// type ("*") on public.playback_sessions, filtered to rows whose profile_id equals the profile,
// and appends each change to *into in arrival order.
RealtimeChannel *playbackChannel(BackendClient &client, const QString &profile, QList<PostgresChange> *into)
{
    RealtimeChannelConfig config;
    config.presenceKey = QStringLiteral("device");
    // The topic takes the lowercase profile; the filter on the next line takes the uppercase one.
    auto *channel = client.realtime().channel(QStringLiteral("playback:") + profile.toLower(), config);
    channel->onPostgresChanges({QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("playback_sessions"),
                                QStringLiteral("profile_id=eq.") + profile.toUpper()});
    // The channel is the connection's context object, so the append stops once the channel is
    // destroyed.
    QObject::connect(channel, &RealtimeChannel::postgresChange, channel,
                     [into](const PostgresChange &change) { into->append(change); });
    return channel;
}

} // namespace

// Each test gets a fresh LocalBackend from init and loses it in cleanup. Counts of recorded
// requests, frames and connections therefore start from zero in every test.
class TestRealtimeLocal : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_backend = std::make_unique<LocalBackend>();
        QVERIFY(m_backend->start());
        // attachRealtime hands back the realtime server. The next line checks that a second call
        // returns the same instance rather than attaching another.
        m_server = &attachRealtime(*m_backend);
        QCOMPARE(&attachRealtime(*m_backend), m_server);
        // profile_id is given as the table's key column. Two upserts with the same profile_id in
        // the first test are expected to arrive as one INSERT followed by one UPDATE.
        m_backend->tables().define(QStringLiteral("playback_sessions"), {QStringLiteral("profile_id")});
    }
    // m_server is left pointing at the old backend's server until the next init assigns it again;
    // nothing reads it in between.
    void cleanup() { m_backend.reset(); }

    void restWritesReachOnlyMatchingSubscribers()
    {
        BackendClient mine(m_backend->baseUrl(), m_backend->publishableKey(), fastOptions());
        BackendClient theirs(m_backend->baseUrl(), m_backend->publishableKey(), fastOptions());
        QList<PostgresChange> seen;
        QList<PostgresChange> unseen;
        auto *channel = playbackChannel(mine, kProfile, &seen);
        auto *other = playbackChannel(theirs, kOther, &unseen);
        // Both channels finish subscribing before any write, so neither can miss an event that was
        // sent before its join.
        test::run(channel->subscribe(), 5000);
        test::run(other->subscribe(), 5000);
        // The socket went through the backend's own port.
        QCOMPARE(m_backend->requests(QStringLiteral("GET"), QStringLiteral("/realtime/v1/websocket")).size(), 2);

        const QJsonObject row{{QStringLiteral("profile_id"), kProfile},
                              {QStringLiteral("active_device_id"), QStringLiteral("device-a")},
                              {QStringLiteral("position_ms"), 1200},
                              {QStringLiteral("is_playing"), true}};
        // The first upsert creates the row (INSERT, position 1200). The second reuses profile_id
        // with position 5400 and is expected as an UPDATE.
        test::run(mine.from(QStringLiteral("playback_sessions")).upsert(row).execute(), 5000);
        auto moved = row;
        moved.insert(QStringLiteral("position_ms"), 5400);
        test::run(mine.from(QStringLiteral("playback_sessions")).upsert(moved).execute(), 5000);

        // Events arrive asynchronously after the REST reply, so the test polls until both are in.
        QVERIFY(QTest::qWaitFor([&] { return seen.size() == 2; }, 5000));
        QCOMPARE(seen[0].type, QStringLiteral("INSERT"));
        QCOMPARE(seen[0].record.value(QStringLiteral("position_ms")).toInt(), 1200);
        QCOMPARE(seen[1].type, QStringLiteral("UPDATE"));
        QCOMPARE(seen[1].record.value(QStringLiteral("position_ms")).toInt(), 5400);
        // A grace period after both expected events, so a change wrongly routed to the other
        // channel has time to land before the emptiness check.
        QTest::qWait(50);
        QVERIFY(unseen.isEmpty());
    }

    void sessionTokensFollowSignInRefreshAndSignOut()
    {
        m_backend->createUser(QStringLiteral("ann@example.com"), QStringLiteral("pw-123456"));
        BackendClient client(m_backend->baseUrl(), m_backend->publishableKey(), fastOptions());
        auto *channel = client.realtime().channel(QStringLiteral("room"));
        test::run(channel->subscribe(), 5000);
        // Before anyone signs in, the join carries the publishable key as its access token.
        QCOMPARE(m_server->frames(QStringLiteral("phx_join")).first().payload.value(QStringLiteral("access_token")).toString(),
                 m_backend->publishableKey());

        const auto session = test::run(client.auth().signInWithPassword(QStringLiteral("ann@example.com"),
                                                                        QStringLiteral("pw-123456")), 5000);
        // After sign-in, the new token is pushed to the joined channel in a separate
        // "access_token" frame. The wait covers that push being asynchronous.
        QVERIFY(QTest::qWaitFor([&] { return !m_server->frames(QStringLiteral("access_token")).isEmpty(); }, 5000));
        QCOMPARE(m_server->frames(QStringLiteral("access_token")).last().payload.value(QStringLiteral("access_token")).toString(),
                 session.accessToken);

        // Clearing first means the next wait can only be satisfied by the push that follows the
        // refresh, not by the earlier sign-in frame.
        m_server->clearFrames();
        const auto refreshed = test::run(client.auth().refreshSession(), 5000);
        QVERIFY(refreshed.accessToken != session.accessToken);
        QVERIFY(QTest::qWaitFor([&] { return !m_server->frames(QStringLiteral("access_token")).isEmpty(); }, 5000));
        QCOMPARE(m_server->frames(QStringLiteral("access_token")).last().payload.value(QStringLiteral("access_token")).toString(),
                 refreshed.accessToken);

        // Losing the session closes the socket; it does not come back on its own.
        test::run(client.auth().signOut(), 5000);
        // Sign-out is expected to end the socket: the client reports Disconnected and the server
        // counts no open connections.
        QVERIFY(QTest::qWaitFor([&] { return client.realtime().status() == RealtimeClient::Status::Disconnected; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return m_server->openConnections() == 0; }, 5000));
        // 150 ms is three reconnect delays of 50 ms. A single connection total after that shows
        // the client did not reconnect by itself.
        QTest::qWait(150);
        QCOMPARE(m_server->connectionsOpened(), 1);
    }

private:
    // Owns the whole local backend; replaced in init and released in cleanup.
    std::unique_ptr<LocalBackend> m_backend;
    LocalRealtimeServer *m_server = nullptr;
};

// Runs the tests with a non-GUI application object, which still provides the event loop that the
// waits spin.
QTEST_GUILESS_MAIN(TestRealtimeLocal)
#include "tst_realtime_local.moc"
