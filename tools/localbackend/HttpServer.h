#pragma once

// The loopback HTTP/1.1 layer of the local backend: keep-alive connections, Content-Length and
// chunked request bodies, delayed and dropped replies. It knows nothing of the services behind it.

#include "localbackend/LocalBackend.h"

#include <QPointer>
#include <QTcpServer>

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

    bool listen(quint16 port);
    quint16 port() const;

    void setRequestHandler(RequestHandler handler) { m_onRequest = std::move(handler); }
    void setUpgradeHandler(UpgradeHandler handler) { m_onUpgrade = std::move(handler); }

private:
    friend class HttpConnection;
    QTcpServer m_server;
    RequestHandler m_onRequest;
    UpgradeHandler m_onUpgrade;
};

class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(HttpServer *server, QTcpSocket *socket);

    // Answers the current request (honouring reply.delayMs and reply.drop).
    void respond(const Reply &reply);

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Answering };

    void watch(QTcpSocket *socket);
    void readMore();
    bool parseHead(const QByteArray &head);
    void finishRequest();
    void write(const Reply &reply);
    void failAndClose(int status);

    HttpServer *m_server;
    QPointer<QTcpSocket> m_socket;
    State m_state = State::Head;
    RecordedRequest m_request;
    qint64 m_remaining = 0;
    bool m_keepAlive = true;
    bool m_head = false;
};

// Splits a raw query into decoded pairs ("+" is a space, as the real servers read it).
QList<QPair<QString, QString>> decodeQuery(const QString &rawQuery);
QByteArray reasonPhrase(int status);

} // namespace kestro::localbackend::detail
