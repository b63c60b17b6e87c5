// Database changes through the realtime socket: 10,000 row changes from the local endpoint to a
// subscribed channel over loopback. Reports throughput for a burst and the delivery latency
// (server send → channel signal) when changes arrive in small paced batches.

#include "backend/realtime/RealtimeClient.h"
#include "localbackend/realtime/LocalRealtimeServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kestro::backend;
using kestro::localbackend::LocalRealtimeServer;

namespace {

// Measures how fast database row changes travel from a local realtime server to a subscribed
// client channel over loopback, with both sides running on this thread's event loop. The channel's
// postgresChange handler counts arrivals and records each one's latency into shared state. The
// channel must report joined before any change is delivered. A burst phase sends all 10,000
// changes at once and times them to the last arrival. A paced phase then resets the counter and
// latencies and sends batches of 50, waiting for each batch before the next, to measure latency
// without a backlog.
constexpr int kEvents = 10'000;
constexpr int kBatch = 50;

QCoro::Task<void> subscribe(RealtimeChannel *channel)
{
    co_await channel->subscribe();
}

// Server and client share this thread's event loop, so deliveries only make progress while this
// spins it in waits of up to 50 ms. Returns false once more than timeoutMs has elapsed.
template <typename Predicate>
bool waitFor(Predicate predicate, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!predicate()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The send time travels inside the row as a decimal string and is parsed back by the handler,
// which reads the same clock.
QJsonObject row(int index, qint64 sentNs)
{
    return {{QStringLiteral("profile_id"), QStringLiteral("5f0c1e2a-7b3d-4c8e-9a1f-2b3c4d5e6f70")},
            {QStringLiteral("track_id"), QStringLiteral("track-%1").arg(index)},
            {QStringLiteral("position_ms"), index * 1000},
            {QStringLiteral("is_playing"), true},
            {QStringLiteral("active_device_id"), QStringLiteral("device-a")},
            {QStringLiteral("sent_ns"), QString::number(sentNs)}};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    LocalRealtimeServer server;
    if (!server.listen()) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    RealtimeClient client(server.baseUrl(), QStringLiteral("bench-key"));
    auto *channel = client.channel(QStringLiteral("playback:bench"));
    channel->onPostgresChanges({QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("playback_sessions"),
                                QStringLiteral("profile_id=eq.5F0C1E2A-7B3D-4C8E-9A1F-2B3C4D5E6F70")});
    QElapsedTimer clock;
    clock.start();

    int received = 0;
    std::vector<qint64> latencies;
    latencies.reserve(kEvents);
    QObject::connect(channel, &RealtimeChannel::postgresChange, &app, [&](const PostgresChange &change) {
        ++received;
        // Both stamps come from one QElapsedTimer, so the difference is the nanoseconds from
        // delivery to the signal.
        latencies.push_back(clock.nsecsElapsed() - change.record.value(QStringLiteral("sent_ns")).toString().toLongLong());
    });
    // The task is kept in a variable so the join can finish while waitFor spins the loop.
    auto joining = subscribe(channel);
    if (!waitFor([&] { return channel->isJoined(); }, 10'000)) {
        std::fprintf(stderr, "join failed\n");
        return 1;
    }

    const auto deliver = [&](int index) {
        server.deliverChange(QStringLiteral("public"), QStringLiteral("playback_sessions"), QStringLiteral("UPDATE"),
                             row(index, clock.nsecsElapsed()), {});
    };

    // Burst: everything at once, then wait for the last one.
    const qint64 burstStart = clock.nsecsElapsed();
    for (int i = 0; i < kEvents; ++i)
        deliver(i);
    // Throughput is measured from the first send to the last arrival. For example, 0.5 s for
    // 10,000 events prints 20000 events/s.
    if (!waitFor([&] { return received == kEvents; }, 120'000)) {
        std::fprintf(stderr, "burst: only %d of %d arrived\n", received, kEvents);
        return 1;
    }
    const double burstSeconds = double(clock.nsecsElapsed() - burstStart) / 1e9;

    // Paced: small batches, each awaited before the next, for latency without a backlog.
    received = 0;
    // Burst latencies include queueing behind the backlog, so only paced latencies feed the
    // percentiles.
    latencies.clear();
    const qint64 pacedStart = clock.nsecsElapsed();
    for (int sent = 0; sent < kEvents; sent += kBatch) {
        for (int i = 0; i < kBatch; ++i)
            deliver(sent + i);
        // The target is the running total. After the second batch (sent = 50) it waits for 100
        // arrivals.
        if (!waitFor([&] { return received == sent + kBatch; }, 30'000)) {
            std::fprintf(stderr, "paced: stalled at %d\n", received);
            return 1;
        }
    }
    const double pacedSeconds = double(clock.nsecsElapsed() - pacedStart) / 1e9;
    std::sort(latencies.begin(), latencies.end());
    // The index is p × size, clamped to the last element. With 10,000 sorted values, p 0.50 reads
    // index 5000 and p 0.99 reads index 9900.
    const auto percentile = [&](double p) {
        return double(latencies[std::min(latencies.size() - 1, size_t(p * double(latencies.size())))]) / 1e6;
    };

    std::printf("realtime changes: %d events\n", kEvents);
    std::printf("burst:  %.0f events/s (%.3f s)\n", kEvents / burstSeconds, burstSeconds);
    std::printf("paced:  %.0f events/s in batches of %d; latency p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                kEvents / pacedSeconds, kBatch, percentile(0.50), percentile(0.99),
                double(latencies.back()) / 1e6);
    return 0;
}
