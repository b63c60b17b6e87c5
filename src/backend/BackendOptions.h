#pragma once

#include <QString>
#include <QUrl>

#include <chrono>

namespace kestro::backend {

class SessionStorage;

enum class AuthFlow { Pkce };

struct AuthOptions {
    // Where the session is kept between runs; null keeps it in memory for this run only.
    // Not owned; must outlive the client.
    SessionStorage *storage = nullptr;
    // Where OAuth providers send the browser back to.
    QUrl redirectUrl;
    AuthFlow flow = AuthFlow::Pkce;
    // Refresh the session in the background shortly before it expires.
    bool autoRefresh = true;
};

// Carried for the realtime component, which owns their meaning.
struct RealtimeOptions {
    std::chrono::milliseconds heartbeatInterval{25000};
    std::chrono::milliseconds reconnectDelay{7000};
    std::chrono::milliseconds timeout{10000};
    int maxSubscribeAttempts = 5;
    std::chrono::milliseconds disconnectAfterLastChannel{50000};
    bool disconnectOnSessionLoss = true;
    bool connectOnSubscribe = true;
};

struct BackendClientOptions {
    AuthOptions auth;
    RealtimeOptions realtime;
    // An inactivity timeout: a transfer that makes progress (a large upload) is never cut off.
    std::chrono::milliseconds requestTimeout{10000};
    // Sent as X-Client-Info with every request.
    QString clientInfo = QStringLiteral("qt-backend-client/0.1; runtime=cpp");
};

} // namespace kestro::backend
