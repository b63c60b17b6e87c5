#pragma once

#include "backend/realtime/RealtimeChannel.h"
#include "backend/realtime/RealtimeOptions.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

class QWebSocket;

namespace kestro::backend {

struct RealtimeMessage;

// The one realtime socket of a backend client: Phoenix v2 frames over a WebSocket to
// "<base>/realtime/v1/websocket", heartbeats, reconnects, and the channels multiplexed on it.
// Everything runs on the thread that owns it.
class RealtimeClient : public QObject {
    Q_OBJECT
public:
    enum class Status { Disconnected, Connecting, Connected };
    Q_ENUM(Status)

    // Returns the signed-in user's access token, or empty when signed out.
    using AccessTokenProvider = std::function<QString()>;

    RealtimeClient(QUrl baseUrl, QString apiKey, RealtimeOptions options = {},
                   AccessTokenProvider accessTokenProvider = {}, QObject *parent = nullptr);
    ~RealtimeClient() override;

    // A new channel on topic "realtime:<name>", not yet joined. The client owns it.
    RealtimeChannel *channel(const QString &name, RealtimeChannelConfig config = {});
    QList<RealtimeChannel *> channels() const;
    // Leaves (without waiting) and releases the channel. With no channel left the socket closes
    // after the configured idle time.
    void removeChannel(RealtimeChannel *channel);
    void removeAllChannels();

    // Opens the socket (done by the first subscribe unless connectOnSubscribe is off).
    void open();
    // Closes the socket cleanly; no reconnect follows. Joined channels rejoin on the next open().
    void close();

    // The token joins carry and joined channels are told about ("access_token"). Empty = signed
    // out: the publishable key is used instead.
    void setAuth(const QString &accessToken);
    QString accessToken() const { return m_accessToken; }

    Status status() const { return m_status; }
    bool isConnected() const { return m_status == Status::Connected; }
    QUrl socketUrl() const;
    const RealtimeOptions &options() const { return m_options; }

signals:
    void statusChanged(kestro::backend::RealtimeClient::Status status);
    // The socket went away without close() being called: "heartbeat timeout" or the socket's
    // own error. A reconnect follows after the reconnect delay.
    void connectionLost(const QString &reason);

private:
    friend class RealtimeChannel;

    QString makeRef();
    void send(const RealtimeMessage &message);
    void ensureConnected();
    QString effectiveToken();
    void refreshTokenFromProvider();

    void setStatus(Status status);
    void socketConnected();
    void socketClosed(const QString &reason);
    void textReceived(const QString &text);
    void heartbeatTick();
    void dropSocket(QWebSocket *socket, const QString &reason);
    void scheduleIdleDisconnect();

    QUrl m_baseUrl;
    QString m_apiKey;
    RealtimeOptions m_options;
    AccessTokenProvider m_tokenProvider;
    QString m_accessToken;

    QWebSocket *m_socket = nullptr;
    Status m_status = Status::Disconnected;
    quint64 m_ref = 0;
    QString m_pendingHeartbeatRef;
    QTimer m_heartbeatTimer;
    QTimer m_reconnectTimer;
    QTimer m_idleTimer;
    QList<QPointer<RealtimeChannel>> m_channels;
};

} // namespace kestro::backend
