/*
 * Runs a loopback HTTP/1.1 proxy for tests. accept registers each client socket as a Connection.
 * readClient cuts the client's bytes into whole requests, records each one in m_requests and asks
 * m_rule for a Fault. forward opens one server socket per connection on first use, and that
 * socket's readyRead handler copies replies back, steered by the dropping and cutting flags.
 * closeConnection is the one teardown path: it detaches both sockets and releases the shared_ptr,
 * and releasing it frees the Connection that every lambda reaches by raw pointer.
 */
#include "support/FaultProxy.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace kestro::test {

// One client connection and the server connection behind it. Requests are read one after the
// other (the client does not pipeline); after a WebSocket upgrade the bytes flow untouched.
struct FaultProxy::Connection {
    // Guarded pointers: closeConnection clears them, and every handler tests them before touching
    // a socket.
    QPointer<QTcpSocket> client;
    QPointer<QTcpSocket> server;
    QByteArray pending;          // client bytes not yet read as a request
    QByteArray toServer;         // bytes waiting for the server connection
    bool piping = false;         // upgraded: no more requests to read
    bool dropping = false;       // the current reply is swallowed
    bool cutting = false;        // the current reply breaks off after its first line
};

namespace {

// The length of the first complete request in `buffer` (head and Content-Length body), or 0.
qsizetype completeRequestLength(const QByteArray &buffer, qsizetype *headEnd)
{
    // Gives 0 until the blank line that ends the head has arrived. For example, a head ending at
    // index 40 with Content-Length: 5 needs 40 + 4 + 5 = 49 bytes, so a 48-byte buffer still gives
    // 0.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return 0;
    *headEnd = end;
    qsizetype bodyLength = 0;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        // Names match in any case, and trimmed also drops the '\r' left by splitting on '\n'. A
        // later Content-Length overrides an earlier one, and without one the body is taken as
        // empty.
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            bodyLength = line.mid(colon + 1).trimmed().toLongLong();
    }
    const qsizetype total = end + 4 + bodyLength;
    return buffer.size() >= total ? total : 0;
}

FaultProxy::Request parseRequest(const QByteArray &raw, qsizetype headEnd)
{
    FaultProxy::Request request;
    const QList<QByteArray> lines = raw.left(headEnd).split('\n');
    // The start line splits on spaces: the first word is the method and the second is the target,
    // which divides at its first '?' into a decoded path and a query left encoded.
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request.method = start.value(0);
    const QByteArray target = start.value(1);
    const qsizetype question = target.indexOf('?');
    request.path = QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
    request.query = QString::fromLatin1(question < 0 ? QByteArray() : target.mid(question + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Header names are lower-cased, and a repeated name keeps its last value because insert
        // replaces.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    request.body = raw.mid(headEnd + 4);
    return request;
}

} // namespace

FaultProxy::Fault FaultProxy::Fault::answer(int status, const QByteArray &contentType, const QByteArray &body)
{
    // Builds a complete response whose Content-Length is the body's size; Connection: close
    // matches the proxy closing the client after writing it.
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + " Proxy\r\n";
    response += "Content-Type: " + contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    response += body;
    return {Kind::Answer, response};
}

FaultProxy::FaultProxy(QUrl upstream, QObject *parent)
    : QObject(parent)
    , m_upstream(std::move(upstream))
{
    connect(&m_server, &QTcpServer::newConnection, this, &FaultProxy::accept);
}

FaultProxy::~FaultProxy()
{
    // Iterates over a copy because closeConnection removes entries from m_connections.
    const auto connections = m_connections;
    for (const auto &connection : connections)
        closeConnection(connection.get());
}

bool FaultProxy::start()
{
    if (!m_server.listen(QHostAddress::LocalHost, m_port))
        return false;
    // Listening on port 0 lets the system pick a port; keeping the chosen one lets setDown(false)
    // listen on it again, so url() stays the same.
    m_port = m_server.serverPort();
    return true;
}

QUrl FaultProxy::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

void FaultProxy::setRule(Rule rule)
{
    m_rule = std::move(rule);
}

void FaultProxy::setDown(bool down)
{
    if (down == m_down)
        return;
    m_down = down;
    if (down) {
        m_server.close();
        const auto connections = m_connections;
        for (const auto &connection : connections)
            closeConnection(connection.get());
    } else {
        m_server.listen(QHostAddress::LocalHost, m_port);
    }
}

int FaultProxy::count(const QByteArray &method, const QString &pathPrefix) const
{
    int n = 0;
    for (const Request &request : m_requests)
        n += request.method == method && request.path.startsWith(pathPrefix) ? 1 : 0;
    return n;
}

void FaultProxy::accept()
{
    // Takes every queued connection, and calls readClient at once for bytes that may already be
    // buffered.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->client = socket;
        Connection *raw = connection.get();
        m_connections.append(connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { readClient(raw); });
        connect(socket, &QTcpSocket::disconnected, this, [this, raw] { closeConnection(raw); });
        readClient(raw);
    }
}

void FaultProxy::readClient(Connection *connection)
{
    if (!connection->client)
        return;
    const QByteArray incoming = connection->client->readAll();
    auto forward = [this, connection](const QByteArray &bytes) {
        if (!connection->server) {
            auto *server = new QTcpSocket(this);
            connection->server = server;
            connect(server, &QTcpSocket::connected, this, [connection] {
                if (connection->server)
                    connection->server->write(std::exchange(connection->toServer, QByteArray()));
            });
            connect(server, &QTcpSocket::readyRead, this, [this, connection] {
                if (!connection->server)
                    return;
                const QByteArray reply = connection->server->readAll();
                // A dropped reply ends the whole connection on its first bytes, so the client sees
                // a close with no response.
                if (connection->dropping) {
                    // The server has answered, so it handled the request: the reply is lost here.
                    closeConnection(connection);
                    return;
                }
                if (connection->cutting) {
                    connection->cutting = false;
                    connection->dropping = true;   // the rest never arrives
                    if (connection->client) {
                        // Only this first chunk is passed on, minus its final byte; dropping then
                        // closes the connection when any later chunk arrives.
                        connection->client->write(reply.left(reply.size() - 1));
                        connection->client->disconnectFromHost();
                    }
                    return;
                }
                if (connection->client)
                    connection->client->write(reply);
            });
            connect(server, &QTcpSocket::disconnected, this, [this, connection] { closeConnection(connection); });
            server->connectToHost(QHostAddress::LocalHost, quint16(m_upstream.port()));
        }
        if (connection->server->state() == QAbstractSocket::ConnectedState)
            connection->server->write(bytes);
        else
            connection->toServer += bytes;
    };
    if (connection->piping) {
        forward(incoming);
        return;
    }
    // One read may hold part of a request or several requests; each pass of the loop takes one
    // whole request off the front.
    connection->pending += incoming;
    for (;;) {
        qsizetype headEnd = 0;
        const qsizetype length = completeRequestLength(connection->pending, &headEnd);
        if (length == 0)
            return;
        const QByteArray raw = connection->pending.left(length);
        connection->pending.remove(0, length);
        const Request request = parseRequest(raw, headEnd);
        // Recorded before the rule decides, so answered, dropped and cut requests are counted too.
        m_requests.append(request);
        const Fault fault = m_rule ? m_rule(request) : Fault::pass();
        switch (fault.kind) {
        case Fault::Kind::Answer:
            // The client closes after the answer is written, and its disconnected signal then runs
            // closeConnection; the return reads no further requests.
            connection->client->write(fault.response);
            connection->client->disconnectFromHost();
            return;
        case Fault::Kind::DropReply:
            connection->dropping = true;
            forward(raw);
            return;
        case Fault::Kind::CutReply:
            connection->cutting = true;
            forward(raw);
            return;
        case Fault::Kind::Pass:
            break;
        }
        forward(raw);
        // A WebSocket upgrade turns the connection into a pipe: bytes that arrived behind the
        // request go straight on, and every later read is forwarded unparsed.
        if (request.headers.value("upgrade").toLower() == "websocket") {
            connection->piping = true;
            forward(std::exchange(connection->pending, QByteArray()));
            return;
        }
    }
}

void FaultProxy::closeConnection(Connection *connection)
{
    // held keeps the Connection alive to the end of this call once its list entry is removed. A
    // pointer not in the list, as on a second call for the same connection, returns at once.
    std::shared_ptr<Connection> held;
    for (const auto &candidate : m_connections) {
        if (candidate.get() == connection)
            held = candidate;
    }
    if (!held)
        return;
    m_connections.removeIf([connection](const auto &candidate) { return candidate.get() == connection; });
    // Cut off from this proxy first, so nothing of the connection runs after it is gone.
    for (QPointer<QTcpSocket> *slot : {&held->client, &held->server}) {
        if (QTcpSocket *socket = slot->data()) {
            slot->clear();
            socket->disconnect(this);
            // abort drops the socket without a graceful close, and deletion is deferred because
            // this may run inside one of the socket's own signal handlers.
            socket->abort();
            socket->deleteLater();
        }
    }
}

} // namespace kestro::test
