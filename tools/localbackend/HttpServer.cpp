#include "localbackend/HttpServer.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace kestro::localbackend::detail {

namespace {
constexpr qint64 kMaxHeadBytes = 64 * 1024;

QString decodeComponent(QByteArray bytes)
{
    bytes.replace('+', ' ');
    return QUrl::fromPercentEncoding(bytes);
}
} // namespace

QList<QPair<QString, QString>> decodeQuery(const QString &rawQuery)
{
    QList<QPair<QString, QString>> pairs;
    if (rawQuery.isEmpty())
        return pairs;
    const QByteArray raw = rawQuery.toLatin1();
    for (const QByteArray &part : raw.split('&')) {
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf('=');
        if (eq < 0)
            pairs.append({decodeComponent(part), QString()});
        else
            pairs.append({decodeComponent(part.left(eq)), decodeComponent(part.mid(eq + 1))});
    }
    return pairs;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

HttpServer::HttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            new HttpConnection(this, socket);
    });
}

bool HttpServer::listen(quint16 port)
{
    if (m_server.isListening())
        return port == 0 || port == m_server.serverPort();
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 HttpServer::port() const
{
    return m_server.serverPort();
}

HttpConnection::HttpConnection(HttpServer *server, QTcpSocket *socket)
    : QObject(server)
    , m_server(server)
    , m_socket(socket)
{
    // A reply's head and body leave in separate segments; without this, Nagle holds the body back
    // until the client's delayed ACK (about 40 ms on loopback) and every request pays for it.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    watch(socket);
    // Bytes may already be waiting when the connection is accepted.
    QTimer::singleShot(0, this, &HttpConnection::readMore);
}

void HttpConnection::watch(QTcpSocket *socket)
{
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::readMore);
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (m_socket)
            m_socket->deleteLater();
        deleteLater();
    });
}

void HttpConnection::readMore()
{
    QTcpSocket *socket = m_socket.data();
    while (socket && socket->state() == QAbstractSocket::ConnectedState) {
        switch (m_state) {
        case State::Answering:
            return;
        case State::Head: {
            const qint64 available = socket->bytesAvailable();
            if (available <= 0)
                return;
            // Peek rather than read: a WebSocket upgrade must reach its handler untouched.
            const QByteArray peeked = socket->peek(qMin(available, kMaxHeadBytes));
            const qsizetype end = peeked.indexOf("\r\n\r\n");
            if (end < 0) {
                if (peeked.size() >= kMaxHeadBytes)
                    failAndClose(431);
                return;
            }
            if (!parseHead(peeked.left(end))) {
                failAndClose(400);
                return;
            }
            if (m_request.header("upgrade").toLower() == "websocket" && m_server->m_onUpgrade) {
                // Let go of the socket first: the handler may read from it at once.
                disconnect(socket, nullptr, this, nullptr);
                if (m_server->m_onUpgrade(m_request, socket)) {
                    m_socket = nullptr;
                    deleteLater();
                    return;
                }
                watch(socket);
            }
            socket->read(end + 4);
            if (m_request.header("expect").toLower() == "100-continue")
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            const QByteArray transferEncoding = m_request.header("transfer-encoding").toLower();
            if (transferEncoding.contains("chunked")) {
                m_state = State::ChunkSize;
            } else {
                bool ok = true;
                const QByteArray lengthText = m_request.header("content-length").trimmed();
                m_remaining = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
                if (!ok || m_remaining < 0) {
                    failAndClose(400);
                    return;
                }
                if (m_remaining == 0) {
                    finishRequest();
                    return;
                }
                m_request.body.reserve(m_remaining);
                m_state = State::Body;
            }
            break;
        }
        case State::Body:
        case State::ChunkData: {
            const qint64 available = socket->bytesAvailable();
            if (available <= 0)
                return;
            const qint64 take = qMin(available, m_remaining);
            const qsizetype before = m_request.body.size();
            m_request.body.resize(before + take);
            const qint64 got = socket->read(m_request.body.data() + before, take);
            if (got < take)
                m_request.body.resize(before + qMax<qint64>(got, 0));
            m_remaining -= qMax<qint64>(got, 0);
            if (m_remaining > 0)
                return;
            if (m_state == State::Body) {
                finishRequest();
                return;
            }
            m_state = State::ChunkEnd;
            break;
        }
        case State::ChunkSize: {
            if (!socket->canReadLine())
                return;
            QByteArray line = socket->readLine().trimmed();
            const qsizetype semicolon = line.indexOf(';');
            if (semicolon >= 0)
                line.truncate(semicolon);
            bool ok = false;
            const qint64 size = line.toLongLong(&ok, 16);
            if (!ok || size < 0) {
                failAndClose(400);
                return;
            }
            if (size == 0) {
                m_state = State::Trailers;
            } else {
                m_remaining = size;
                m_state = State::ChunkData;
            }
            break;
        }
        case State::ChunkEnd:
            if (socket->bytesAvailable() < 2)
                return;
            socket->read(2);
            m_state = State::ChunkSize;
            break;
        case State::Trailers: {
            if (!socket->canReadLine())
                return;
            if (socket->readLine().trimmed().isEmpty()) {
                finishRequest();
                return;
            }
            break;
        }
        }
    }
}

bool HttpConnection::parseHead(const QByteArray &head)
{
    m_request = RecordedRequest{};
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return false;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3)
        return false;
    m_request.method = QString::fromLatin1(requestLine[0]);
    const QByteArray target = requestLine[1];
    const QByteArray version = requestLine[2];
    const qsizetype question = target.indexOf('?');
    const QByteArray rawPath = question < 0 ? target : target.left(question);
    m_request.path = QUrl::fromPercentEncoding(rawPath);
    m_request.rawQuery = question < 0 ? QString() : QString::fromLatin1(target.mid(question + 1));
    m_request.query = decodeQuery(m_request.rawQuery);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return false;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        auto it = m_request.headers.find(name);
        if (it == m_request.headers.end())
            m_request.headers.insert(name, value);
        else
            *it += ", " + value;
    }
    const QByteArray connection = m_request.header("connection").toLower();
    m_keepAlive = version == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
    m_head = m_request.method == QLatin1String("HEAD");
    return true;
}

void HttpConnection::finishRequest()
{
    m_state = State::Answering;
    if (m_server->m_onRequest)
        m_server->m_onRequest(this, m_request);
    else
        respond(Reply{404, {}, {}, 0, false});
}

void HttpConnection::respond(const Reply &reply)
{
    if (reply.delayMs > 0) {
        Reply now = reply;
        now.delayMs = 0;
        QTimer::singleShot(reply.delayMs, this, [this, now] { respond(now); });
        return;
    }
    if (!m_socket)
        return;
    if (reply.drop) {
        m_socket->abort();
        return;
    }
    write(reply);
}

void HttpConnection::write(const Reply &reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    bool hasLength = false;
    for (const auto &[name, value] : reply.headers) {
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            hasLength = true;
        head += name + ": " + value + "\r\n";
    }
    if (!hasLength && reply.status != 204 && reply.status != 304)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += m_keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";
    // One write for head and body: one system call and one segment instead of two.
    if (!m_head && reply.status != 204 && reply.status != 304)
        head += reply.body;
    m_socket->write(head);
    m_request = RecordedRequest{};
    if (!m_keepAlive) {
        m_socket->disconnectFromHost();
        return;
    }
    m_state = State::Head;
    // A client may have sent its next request already.
    QTimer::singleShot(0, this, &HttpConnection::readMore);
}

void HttpConnection::failAndClose(int status)
{
    m_keepAlive = false;
    m_head = false;
    write(Reply{status, {}, {}, 0, false});
}

} // namespace kestro::localbackend::detail
