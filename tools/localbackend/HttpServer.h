#pragma once

// The loopback HTTP/1.1 layer of the local backend: keep-alive connections, Content-Length and
// chunked request bodies, delayed and dropped replies. It knows nothing of the services behind it.

#include "localbackend/LocalBackend.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>

class QTimer;

namespace kestro::localbackend::detail {

class HttpConnection;

class HttpServer : public QObject {
    Q_OBJECT
public:
    // Called once per complete request; the handler answers through connection->respond().
    using RequestHandler = std::function<void(HttpConnection *connection, RecordedRequest request)>;
    // Called with the head of a WebSocket upgrade before any byte is consumed. Returns true when it
    // took the socket (the server forgets it); false lets the request run as a plain one.
    using UpgradeHandler = std::function<bool(const RecordedRequest &head, QTcpSocket *socket)>;

    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen(quint16 port);
    quint16 port() const;

    void setRequestHandler(RequestHandler handler) { m_onRequest = std::move(handler); }
    void setUpgradeHandler(UpgradeHandler handler) { m_onUpgrade = std::move(handler); }

    // Limits that keep one client from taking the server from the others.
    static constexpr qint64 kMaxHeadBytes = 64 * 1024;
    // A request body; a storage upload may be as large as the largest object a bucket takes.
    static constexpr qint64 kMaxBodyBytes = 16 * 1024 * 1024;
    static qint64 maxBodyBytes(const RecordedRequest &head);
    // Connections from one address at once; the longest idle one makes room for a new one.
    static constexpr int kMaxConnectionsPerClient = 256;
    // A connection that sends nothing for this long is closed (default 60 s).
    void setIdleTimeout(int milliseconds) { m_idleTimeoutMs = milliseconds; }

private:
    friend class HttpConnection;
    void accept(QTcpSocket *socket);
    void forget(HttpConnection *connection);

    QTcpServer m_server;
    RequestHandler m_onRequest;
    UpgradeHandler m_onUpgrade;
    int m_idleTimeoutMs = 60'000;
    QList<HttpConnection *> m_connections;
};

class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(HttpServer *server, QTcpSocket *socket);
    ~HttpConnection() override;

    // Answers the current request (honouring reply.delayMs and reply.drop).
    void respond(const Reply &reply);

    QHostAddress peer() const { return m_peer; }
    // Waiting for a request with nothing of one received yet.
    bool isIdle() const;
    qint64 lastActive() const { return m_lastActive; }
    void close();

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Answering };

    void watch(QTcpSocket *socket);
    void readMore();
    bool parseHead(const QByteArray &head);
    void finishRequest();
    void write(const Reply &reply);
    void failAndClose(int status, const QString &message = {});
    void touch();

    HttpServer *m_server;
    QPointer<QTcpSocket> m_socket;
    State m_state = State::Head;
    RecordedRequest m_request;
    qint64 m_remaining = 0;
    bool m_keepAlive = true;
    bool m_head = false;
    qint64 m_bodyLimit = HttpServer::kMaxBodyBytes;
    qint64 m_bodyTotal = 0;
    QHostAddress m_peer;
    qint64 m_lastActive = 0;
    QTimer *m_idle = nullptr;
};

// Parses one request head (request line and header lines, without the blank line ending it).
// None when it is not a valid head. Never throws, whatever the bytes.
std::optional<RecordedRequest> parseRequestHead(const QByteArray &head);

// Splits a raw query into decoded pairs ("+" is a space, as the real servers read it).
QList<QPair<QString, QString>> decodeQuery(const QString &rawQuery);
QByteArray reasonPhrase(int status);

} // namespace kestro::localbackend::detail
