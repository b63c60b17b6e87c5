#pragma once

#include <QString>

#include <chrono>

namespace kestro::backend {

// Timing and protocol settings of the realtime socket. Every interval is injectable so tests can
// run the whole life cycle (heartbeats, reconnects, idle disconnect) in milliseconds.
struct RealtimeOptions {
    // A heartbeat goes out this often; one still unanswered when the next is due means the
    // socket is dead.
    std::chrono::milliseconds heartbeatInterval{25'000};
    // Wait after an unexpected close before opening the socket again.
    std::chrono::milliseconds reconnectDelay{7'000};
    // How long a join or another push waits for its reply.
    std::chrono::milliseconds timeoutInterval{10'000};
    // subscribe() gives up (throws) after this many failed joins.
    int maxJoinAttempts = 5;
    // Pause before join attempt n+1: this base doubled per failed attempt, at most joinRetryMaxDelay.
    std::chrono::milliseconds joinRetryBaseDelay{1'000};
    std::chrono::milliseconds joinRetryMaxDelay{30'000};
    // Reconnect and join-retry waits are moved by up to ±this fraction at random, so the many
    // clients a server restart dropped do not all return at once.
    double retryJitter = 0.2;
    // The idle socket stays open this long after the last channel is removed, so a channel
    // created again soon reuses it; zero closes it at once.
    std::chrono::milliseconds disconnectOnEmptyChannelsAfter{50'000};
    // Close the socket when the signed-in session ends.
    bool disconnectOnSessionLoss = true;
    // Open the socket when the first channel subscribes (otherwise the owner calls open()).
    bool connectOnSubscribe = true;
    QString vsn = QStringLiteral("2.0.0");
};

} // namespace kestro::backend
