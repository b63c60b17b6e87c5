#pragma once

// The loopback HTTP/1.1 layer of the local backend: keep-alive connections, Content-Length and
// chunked request bodies, delayed and dropped replies. It knows nothing of the services behind it.

#include "localbackend/LocalBackend.h"

#include <QHostAddress>
#include <QPointer>
#include <QSet>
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
    // Connections open at once, WebSockets handed to the upgrade handler included (every local
    // client is 127.0.0.1, so the cap is the server's, not a client's). The default stays this
    // far below the process's limit on open files, which the store and objects need too. At the
    // cap a new connection takes the place of the longest idle one, else of the one whose head
    // has been arriving longest; without either it is answered 503.
    static constexpr int kHandleHeadroom = 64;
    static int defaultMaxConnections();
    void setMaxConnections(int connections) { m_maxConnections = connections; }
    int maxConnections() const { return m_maxConnections; }
    // WebSockets may take this share of the cap (in quarters), so plain requests keep room.
    static constexpr int kWebSocketQuarters = 3;
    int openConnections() const { return int(m_connections.size() + m_upgraded.size()); }
    int openWebSockets() const { return int(m_upgraded.size()); }

    // A connection that sends nothing for this long is closed (default 60 s).
    void setIdleTimeout(int milliseconds) { m_idleTimeoutMs = milliseconds; }
    // A request head must arrive whole within `headMs` of its first byte (default 5 s); a body
    // must bring at least 64 KiB (or its rest) every `bodyWindowMs` (default 10 s). Else 408.
    void setRequestTimeouts(int headMs, int bodyWindowMs)
    {
        m_headTimeoutMs = headMs;
        m_bodyWindowMs = bodyWindowMs;
    }
    static constexpr qint64 kBodyWindowBytes = 64 * 1024;
    // Replies a client has not read yet: beyond this much the server reads no further request
    // of that connection until the client has taken some.
    static constexpr qint64 kUnreadReplyBytes = 1024 * 1024;

private:
    friend class HttpConnection;
    void accept(QTcpSocket *socket);
    void forget(HttpConnection *connection);
    bool mayUpgrade() const;
    void adoptUpgraded(QTcpSocket *socket);

    QTcpServer m_server;
    RequestHandler m_onRequest;
    UpgradeHandler m_onUpgrade;
    int m_idleTimeoutMs = 60'000;
    int m_headTimeoutMs = 5'000;
    int m_bodyWindowMs = 10'000;
    int m_maxConnections = defaultMaxConnections();
    QList<HttpConnection *> m_connections;
    QSet<QObject *> m_upgraded;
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
    // When the first byte of the head now arriving came, or 0 when none is arriving.
    qint64 headStarted() const { return m_headStarted; }
    void close();

private:
    // Draining: a reply waits to be read; no next request is read meanwhile.
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Answering, Draining };

    void watch(QTcpSocket *socket);
    void readMore();
    bool parseHead(const QByteArray &head);
    void finishRequest();
    void write(const Reply &reply);
    void failAndClose(int status, const QString &message = {});
    void touch();
    // The head's deadline, and the body's windows of progress.
    void startHead();
    void startBodyWindow();
    void deadlinePassed();
    bool inBody() const;
    void drained();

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
    QTimer *m_deadline = nullptr;
    qint64 m_headStarted = 0;
    qint64 m_windowStartBytes = 0;   // body bytes in when the current window began
    qint64 m_bodyBytes = 0;          // body bytes in so far (chunked or not)
};

// Parses one request head (request line and header lines, without the blank line ending it).
// None when it is not a valid head. Never throws, whatever the bytes.
std::optional<RecordedRequest> parseRequestHead(const QByteArray &head);

// Splits a raw query into decoded pairs ("+" is a space, as the real servers read it).
QList<QPair<QString, QString>> decodeQuery(const QString &rawQuery);
QByteArray reasonPhrase(int status);

} // namespace kestro::localbackend::detail
