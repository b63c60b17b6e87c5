#pragma once

#include "backend/realtime/RealtimeOptions.h"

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

struct BackendClientOptions {
    AuthOptions auth;
    // Carried for the realtime component (heartbeat 25 s, reconnect 7 s, timeout 10 s, 5 join
    // attempts, disconnect 50 s after the last channel); its header owns their meaning.
    RealtimeOptions realtime;
    // An inactivity timeout: a transfer that makes progress (a large upload) is never cut off,
    // and a slow edge function (a cold start, a forced cache refresh) has a minute to answer.
    std::chrono::milliseconds requestTimeout{60000};
    // Sent as X-Client-Info with every request.
    QString clientInfo = QStringLiteral("qt-backend-client/0.1; runtime=cpp");
};

} // namespace kestro::backend
