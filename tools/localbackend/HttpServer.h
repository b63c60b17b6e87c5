#pragma once

// The loopback HTTP/1.1 layer of the local backend: keep-alive connections, Content-Length and
// chunked request bodies, delayed and dropped replies. It knows nothing of the services behind it.

#include "localbackend/LocalBackend.h"

#include <QHostAddress>
#include <QPointer>
#include <QSet>
#include <QTcpServer>

#include <memory>

class QIODevice;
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
    // What the head of a request with a body decides before any of the body is read (and before
    // "100 Continue" goes out): a refusal is answered at once and the connection closed without
    // reading the body; a sink takes the body as it arrives instead of the request holding it.
    struct HeadVerdict {
        std::optional<Reply> refusal;
        std::unique_ptr<QIODevice> bodySink;
    };
    using HeadHandler = std::function<HeadVerdict(const RecordedRequest &head)>;

    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen(quint16 port);
    quint16 port() const;

    void setRequestHandler(RequestHandler handler) { m_onRequest = std::move(handler); }
    void setUpgradeHandler(UpgradeHandler handler) { m_onUpgrade = std::move(handler); }
    void setHeadHandler(HeadHandler handler) { m_onHead = std::move(handler); }

    // Limits that keep one client from taking the server from the others.
    static constexpr qint64 kMaxHeadBytes = 64 * 1024;
    // A request body; a storage upload may be as large as the largest object a bucket takes.
    static constexpr qint64 kMaxBodyBytes = 16 * 1024 * 1024;
    static qint64 maxBodyBytes(const RecordedRequest &head);
    // Connections open at once, WebSockets handed to the upgrade handler included (every local
    // client is 127.0.0.1, so the cap is the server's, not a client's). The default stays this
    // far below the process's limit on open files, which the store and objects need too. At the
    // cap a new connection takes the place of one being closed or the longest idle one, else of
    // the one whose head has been arriving longest, else of the one whose body has been arriving
    // longest once that is longer than the body deadline; without any it is answered 503.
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
    // A body still arriving after this long (default 5 s, as long as a head may take) may lose
    // its connection to a new client when the server is at its cap.
    void setBodyDeadline(int milliseconds) { m_bodyDeadlineMs = milliseconds; }
    // After an answer that leaves a request body unread, the connection stops sending and drops
    // what still arrives (so the client can read the answer instead of meeting a reset) until the
    // client closes, nothing came for kLingerQuietMs, or kLingerMs passed.
    static constexpr int kLingerQuietMs = 2'000;
    static constexpr int kLingerMs = 30'000;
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
    HeadHandler m_onHead;
    int m_idleTimeoutMs = 60'000;
    int m_headTimeoutMs = 5'000;
    int m_bodyWindowMs = 10'000;
    int m_bodyDeadlineMs = 5'000;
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
    // The current request's body sink (HeadVerdict::bodySink), now the caller's: everything the
    // body held is in it. Null when the body is in the request.
    std::unique_ptr<QIODevice> takeBodySink();

    QHostAddress peer() const { return m_peer; }
    // Waiting for a request with nothing of one received yet.
    bool isIdle() const;
    qint64 lastActive() const { return m_lastActive; }
    // When the first byte of the head now arriving came, or 0 when none is arriving.
    qint64 headStarted() const { return m_headStarted; }
    // When the body now arriving began, or 0 when none is arriving.
    qint64 bodyStarted() const { return inBody() ? m_bodyStarted : 0; }
    // Closing after an answer: the client may have the connection's place.
    bool isLingering() const { return m_state == State::Lingering; }
    void close();

private:
    // Draining: a reply waits to be read; no next request is read meanwhile. Lingering: answered
    // and closing, what still arrives is dropped.
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Answering, Draining, Lingering };

    void watch(QTcpSocket *socket);
    void readMore();
    bool parseHead(const QByteArray &head);
    void finishRequest();
    void write(const Reply &reply);
    void failAndClose(int status, const QString &message = {});
    // Answers from the head alone and closes without reading the body.
    void refuse(const Reply &reply);
    void linger();
    void shutWrite();
    // Takes up to `take` body bytes off the socket, into the sink or the request; false when the
    // sink failed (the connection is then answered and closing).
    bool takeBody(qint64 take, qint64 *got);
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
    qint64 m_bodyStarted = 0;
    qint64 m_lingerStarted = 0;
    bool m_writeShut = false;
    bool m_lingerOnClose = false; // the answer being written leaves a body unread
    std::unique_ptr<QIODevice> m_sink;
};

// Parses one request head (request line and header lines, without the blank line ending it).
// None when it is not a valid head. Never throws, whatever the bytes.
std::optional<RecordedRequest> parseRequestHead(const QByteArray &head);

// Splits a raw query into decoded pairs ("+" is a space, as the real servers read it).
QList<QPair<QString, QString>> decodeQuery(const QString &rawQuery);
QByteArray reasonPhrase(int status);

} // namespace kestro::localbackend::detail
