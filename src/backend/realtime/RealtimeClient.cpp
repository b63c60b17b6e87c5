/*
 * Runs the one realtime WebSocket and routes its frames to channels by topic. open() creates a
 * socket whose handlers act only while it is still m_socket. socketConnected() starts heartbeats
 * and tells each channel the socket is open. dropSocket() and close() both clear m_socket and call
 * socketClosed() on channels, but only dropSocket() schedules a reconnect, and only while the
 * channel list is not empty. The token provider is polled on connect and on every heartbeat, and
 * setAuth() pushes changes to channels.
 */
#include "backend/realtime/RealtimeClient.h"

#include "backend/realtime/RealtimeMessage.h"
#include "base/Backoff.h"
#include "base/Log.h"

#include <QWebSocket>

namespace kestro::backend {

namespace {
// Frames on this topic belong to the socket itself (heartbeat replies) and are never routed to a
// channel.
const QString kPhoenixTopic = QStringLiteral("phoenix");
} // namespace

RealtimeClient::RealtimeClient(QUrl baseUrl, QString apiKey, RealtimeOptions options,
                               AccessTokenProvider accessTokenProvider, QObject *parent)
    : QObject(parent)
    , m_baseUrl(std::move(baseUrl))
    , m_apiKey(std::move(apiKey))
    , m_options(std::move(options))
    , m_tokenProvider(std::move(accessTokenProvider))
{
    m_heartbeatTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &RealtimeClient::heartbeatTick);
    m_reconnectTimer.setSingleShot(true);
    // ensureConnected() treats an active reconnect timer as a connection already on its way.
    connect(&m_reconnectTimer, &QTimer::timeout, this, &RealtimeClient::open);
    m_idleTimer.setSingleShot(true);
    // Started once the last channel is removed; channel() stops it.
    connect(&m_idleTimer, &QTimer::timeout, this, &RealtimeClient::close);
}

RealtimeClient::~RealtimeClient()
{
    // Signals are cut first so the disconnected or error signal from abort() cannot reach
    // dropSocket() and schedule a reconnect during destruction.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    // Channels are children; they release their waiters as they go.
    for (const auto &channel : std::as_const(m_channels)) {
        if (channel)
            channel->detachFromClient();
    }
}

QUrl RealtimeClient::socketUrl() const
{
    QUrl url = m_baseUrl;
    const auto scheme = url.scheme().toLower();
    // "https" becomes "wss" and "http" becomes "ws"; any other scheme, such as "wss", is kept as
    // given.
    url.setScheme(scheme == QStringLiteral("https") ? QStringLiteral("wss")
                  : scheme == QStringLiteral("http") ? QStringLiteral("ws")
                                                      : scheme);
    // Trailing slashes are chopped so "/base//" becomes "/base" and the appended path never
    // doubles a slash.
    auto path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/realtime/v1/websocket"));
    // Both values are percent-encoded so an '&' or '=' inside them cannot split the query.
    url.setQuery(QStringLiteral("apikey=%1&vsn=%2")
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(m_apiKey)),
                          QString::fromLatin1(QUrl::toPercentEncoding(m_options.vsn))));
    return url;
}

RealtimeChannel *RealtimeClient::channel(const QString &name, RealtimeChannelConfig config)
{
    auto *created = new RealtimeChannel(this, name, std::move(config));
    m_channels.append(created);
    // A new channel keeps a pending idle disconnect from closing the socket before it subscribes.
    m_idleTimer.stop();
    return created;
}

QList<RealtimeChannel *> RealtimeClient::channels() const
{
    QList<RealtimeChannel *> list;
    for (const auto &channel : m_channels) {
        if (channel)
            list.append(channel.data());
    }
    return list;
}

void RealtimeClient::removeChannel(RealtimeChannel *channel)
{
    if (!channel || !m_channels.contains(channel))
        return;
    // The leave is sent without awaiting a reply, since the channel is detached right after;
    // send() would drop it anyway while not connected.
    if (isConnected() && (channel->state() == RealtimeChannel::State::Joined
                          || channel->state() == RealtimeChannel::State::Joining)) {
        send({channel->m_joinRef, makeRef(), channel->topic(), QStringLiteral("phx_leave"), {}});
    }
    m_channels.removeAll(channel);
    channel->detachFromClient();
    channel->deleteLater();
    if (m_channels.isEmpty())
        scheduleIdleDisconnect();
}

void RealtimeClient::removeAllChannels()
{
    // Iterates the copy from channels(), because removeChannel() edits m_channels.
    for (auto *channel : channels())
        removeChannel(channel);
}

void RealtimeClient::scheduleIdleDisconnect()
{
    // A reconnect is cancelled so a dropped socket is not reopened for no channels; a zero or
    // negative idle time closes at once.
    m_reconnectTimer.stop();
    if (!m_socket)
        return;
    if (m_options.disconnectOnEmptyChannelsAfter.count() <= 0)
        close();
    else
        m_idleTimer.start(m_options.disconnectOnEmptyChannelsAfter);
}

void RealtimeClient::ensureConnected()
{
    // Skips when a socket exists or a reconnect is scheduled, so repeated subscribes neither open
    // a second socket nor cut the delay short.
    if (m_socket || m_reconnectTimer.isActive())
        return;
    open();
}

void RealtimeClient::open()
{
    if (m_socket)
        return;
    m_reconnectTimer.stop();
    setStatus(Status::Connecting);
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket = socket;
    // Comparing against m_socket ignores signals an older socket still delivers before its
    // deleteLater() runs.
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        if (socket == m_socket)
            socketConnected();
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (socket == m_socket)
            dropSocket(socket, socket->closeReason().isEmpty() ? QStringLiteral("socket closed") : socket->closeReason());
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket] {
        if (socket == m_socket)
            dropSocket(socket, socket->errorString());
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
        if (socket == m_socket)
            textReceived(text);
    });
    socket->open(socketUrl());
}

void RealtimeClient::close()
{
    m_reconnectTimer.stop();
    m_idleTimer.stop();
    m_heartbeatTimer.stop();
    m_pendingHeartbeatRef.clear();
    // Channels are told the socket closed only when there was one.
    if (auto *socket = std::exchange(m_socket, nullptr)) {
        socket->disconnect(this);
        socket->close(QWebSocketProtocol::CloseCodeNormal);
        socket->deleteLater();
        setStatus(Status::Disconnected);
        for (const auto &channel : channels())
            channel->socketClosed();
    }
    // Already done when the branch ran; setStatus() then emits nothing twice.
    setStatus(Status::Disconnected);
}

void RealtimeClient::setAuth(const QString &accessToken)
{
    // An unchanged token pushes nothing, so polling the provider on every heartbeat stays quiet.
    if (accessToken == m_accessToken)
        return;
    m_accessToken = accessToken;
    const auto token = accessToken.isEmpty() ? m_apiKey : accessToken;
    for (const auto &channel : channels())
        channel->pushAccessToken(token);
}

void RealtimeClient::refreshTokenFromProvider()
{
    if (m_tokenProvider)
        setAuth(m_tokenProvider());
}

QString RealtimeClient::effectiveToken()
{
    refreshTokenFromProvider();
    return m_accessToken.isEmpty() ? m_apiKey : m_accessToken;
}

QString RealtimeClient::makeRef()
{
    // Pre-increment makes the first ref "1"; refs never repeat for the client's lifetime.
    return QString::number(++m_ref);
}

void RealtimeClient::send(const RealtimeMessage &message)
{
    // Frames sent while connecting or disconnected are dropped, not queued.
    if (m_socket && m_status == Status::Connected)
        m_socket->sendTextMessage(QString::fromUtf8(message.encode()));
}

void RealtimeClient::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(status);
}

void RealtimeClient::socketConnected()
{
    // Set before channels are notified, since send() drops frames unless Connected.
    setStatus(Status::Connected);
    m_pendingHeartbeatRef.clear();
    m_heartbeatTimer.start(m_options.heartbeatInterval);
    refreshTokenFromProvider();
    for (const auto &channel : channels())
        channel->socketOpened();
    // A socket that opens after every channel was removed starts the idle disconnect.
    if (m_channels.isEmpty())
        scheduleIdleDisconnect();
}

void RealtimeClient::dropSocket(QWebSocket *socket, const QString &reason)
{
    // Cleared first so this socket's handlers and heartbeatTick() stop acting on it.
    m_socket = nullptr;
    socket->disconnect(this);
    // A heartbeat timeout closes with a reason; other failures abort the already broken socket.
    if (reason == QStringLiteral("heartbeat timeout"))
        socket->close(QWebSocketProtocol::CloseCodeNormal, reason);
    else
        socket->abort();
    socket->deleteLater();
    m_heartbeatTimer.stop();
    m_pendingHeartbeatRef.clear();
    setStatus(Status::Disconnected);
    for (const auto &channel : channels())
        channel->socketClosed();
    if (!m_channels.isEmpty())
        m_reconnectTimer.start(withJitter(m_options.reconnectDelay, m_options.retryJitter));
    // Emitted last, after every channel has seen socketClosed().
    emit connectionLost(reason);
}

void RealtimeClient::heartbeatTick()
{
    if (!m_socket || m_status != Status::Connected)
        return;
    // The heartbeat sent on the previous tick is still unanswered on this one.
    if (!m_pendingHeartbeatRef.isEmpty()) {
        // The last heartbeat went unanswered for a whole interval: the connection is dead even
        // if the socket has not noticed.
        dropSocket(m_socket, QStringLiteral("heartbeat timeout"));
        return;
    }
    m_pendingHeartbeatRef = makeRef();
    send({QString(), m_pendingHeartbeatRef, kPhoenixTopic, QStringLiteral("heartbeat"), {}});
    // Polling on each heartbeat lets a rotated token reach joined channels through setAuth().
    refreshTokenFromProvider();
}

void RealtimeClient::textReceived(const QString &text)
{
    const auto message = RealtimeMessage::decode(text.toUtf8());
    if (!message) {
        // One bad frame is dropped; the socket and the frames after it are fine.
        qCDebug(log::realtime) << "dropped a frame that is not a Phoenix message," << text.size() << "characters";
        return;
    }
    if (message->topic == kPhoenixTopic) {
        // Only the reply to the latest heartbeat clears it; other frames on this topic are
        // ignored.
        if (message->event == QStringLiteral("phx_reply") && message->ref == m_pendingHeartbeatRef)
            m_pendingHeartbeatRef.clear();
        return;
    }
    // handleMessage() emits signals whose receivers may remove channels or delete the client, so
    // the copied list, both QPointers and the contains() check keep the loop from touching freed
    // or removed objects.
    QPointer<RealtimeClient> self(this);
    for (const auto &channel : channels()) {
        QPointer<RealtimeChannel> target(channel);
        if (!self)
            return;
        if (target && target->topic() == message->topic && m_channels.contains(target))
            target->handleMessage(*message);
    }
}

} // namespace kestro::backend
