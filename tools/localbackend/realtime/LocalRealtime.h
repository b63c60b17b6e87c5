#pragma once

namespace kestro::localbackend {

class LocalBackend;
class LocalRealtimeServer;

// Serves realtime on the local backend's port: WebSocket upgrades on "/realtime/v1/websocket"
// go to a LocalRealtimeServer (owned by the backend), sockets must carry the backend's
// publishable key, and every table change made through REST reaches matching subscriptions.
// Calling it again returns the server already attached.
LocalRealtimeServer &attachRealtime(LocalBackend &backend);

} // namespace kestro::localbackend
