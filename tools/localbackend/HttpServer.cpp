/*
 * Serves HTTP/1.1 on the loopback interface. HttpServer accepts sockets, makes room under a
 * connection cap by closing the least useful connection, and gives each socket an HttpConnection
 * child. Each connection is a state machine driven by readMore(): the head is peeked and parsed,
 * the body read by length or in chunks into memory or a sink from m_onHead, and the request passed
 * to m_onRequest; respond() and write() send the reply and move on to Head, Draining or Lingering.
 * Two single-shot timers end connections that sit idle or send too slowly, and WebSocket upgrades
 * go to m_onUpgrade under their own quota.
 */
#include "localbackend/HttpServer.h"

#include "localbackend/LocalStorage.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include <sys/resource.h>
#include <sys/socket.h>

namespace kestro::localbackend::detail {

namespace {
constexpr qint64 kMaxHeadBytes = HttpServer::kMaxHeadBytes;
// A chunk-size line or trailer line longer than this is no HTTP.
constexpr qint64 kMaxLineBytes = 4096;
// What a connection may hold unread: a client sending faster than it is answered waits.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

// '+' becomes a space before percent-decoding, so an encoded plus survives: "a+b%2Bc" gives "a
// b+c".
QString decodeComponent(QByteArray bytes)
{
    bytes.replace('+', ' ');
    return QUrl::fromPercentEncoding(bytes);
}
} // namespace

// Splits on '&' and at the first '=' only: "a=b=c" gives ("a", "b=c"), "flag" gives ("flag",
// empty), and the empty part in "a=1&&b=2" is dropped. Order and repeats are kept.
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

// A code not listed gets the phrase "Status"; the number in the status line still carries the
// meaning.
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
    case 408: return "Request Timeout";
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
            accept(socket);
    });
}

HttpServer::~HttpServer()
{
    // Before the list they leave goes.
    const auto connections = findChildren<HttpConnection *>(QString(), Qt::FindDirectChildrenOnly);
    for (HttpConnection *connection : connections)
        delete connection;
}

// An upload under /storage/v1/object/ may be as large as its bucket allows, the bucket being the
// next path segment: "/storage/v1/object/avatars/a.png" asks about "avatars". The limit never
// drops below kMaxBodyBytes.
qint64 HttpServer::maxBodyBytes(const RecordedRequest &head)
{
    static const QString objects = QStringLiteral("/storage/v1/object/");
    if (head.path.startsWith(objects))
        return qMax(kMaxBodyBytes, LocalStorage::maxObjectSize(head.path.mid(objects.size()).section(QLatin1Char('/'), 0, 0)));
    return kMaxBodyBytes;
}

// Each connection holds a file descriptor, so the cap is the open-file limit less kHandleHeadroom,
// with the limit taken as at most 2^20 (also when unlimited) and the result at least 16; if the
// limit cannot be read, 1024 is assumed.
int HttpServer::defaultMaxConnections()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024 - kHandleHeadroom;
    const rlim_t open = limit.rlim_cur == RLIM_INFINITY ? rlim_t(1) << 20 : qMin<rlim_t>(limit.rlim_cur, rlim_t(1) << 20);
    return int(qMax<qint64>(16, qint64(open) - kHandleHeadroom));
}

void HttpServer::accept(QTcpSocket *socket)
{
    if (openConnections() >= m_maxConnections) {
        // Room from a connection that is closing or waits for nothing, else from the slowest head,
        // else from the slowest body past its deadline.
        const auto earliest = [this](auto since) {
            HttpConnection *found = nullptr;
            for (HttpConnection *connection : std::as_const(m_connections)) {
                const qint64 time = since(connection);
                // Among connections where since() is positive, the smallest time wins, that is the
                // one waiting longest; 0 marks a connection that does not qualify.
                if (time > 0 && (!found || time < since(found)))
                    found = connection;
            }
            return found;
        };
        // Milliseconds on QDeadlineTimer's clock: only a body started at or before this point has
        // run past m_bodyDeadlineMs.
        const qint64 bodyDeadline = QDeadlineTimer::current().deadline() - m_bodyDeadlineMs;
        HttpConnection *room = earliest([](HttpConnection *c) { return c->isLingering() ? c->lastActive() : 0; });
        if (!room)
            room = earliest([](HttpConnection *c) { return c->isIdle() ? c->lastActive() : 0; });
        if (!room)
            room = earliest([](HttpConnection *c) { return c->headStarted(); });
        if (!room)
            room = earliest(
                [bodyDeadline](HttpConnection *c) { return c->bodyStarted() <= bodyDeadline ? c->bodyStarted() : 0; });
        if (!room) {
            // Every connection is busy: this one is answered and closed.
            const QByteArray body = R"({"message":"too many connections at once"})";
            socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nConnection: close\r\n"
                          "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
            // This socket has no HttpConnection, so it deletes itself once the peer has gone.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            return;
        }
        // close() calls forget() at once, so the count is back under the cap before the new
        // connection joins.
        room->close();
    }
    m_connections.append(new HttpConnection(this, socket));
}

void HttpServer::forget(HttpConnection *connection)
{
    m_connections.removeOne(connection);
}

bool HttpServer::mayUpgrade() const
{
    // WebSockets may take kWebSocketQuarters quarters of the connection cap, and always at least
    // one.
    return m_upgraded.size() < qMax(1, m_maxConnections * kWebSocketQuarters / 4);
}

// A WebSocket counts against the cap for as long as its socket is open.
void HttpServer::adoptUpgraded(QTcpSocket *socket)
{
    m_upgraded.insert(socket);
    // Runs on both disconnect and destruction; removing a socket that has already left the set
    // does nothing.
    const auto gone = [this, socket] { m_upgraded.remove(socket); };
    connect(socket, &QObject::destroyed, this, gone);
    connect(socket, &QAbstractSocket::disconnected, this, gone);
}

bool HttpServer::listen(quint16 port)
{
    // A second call succeeds only for port 0 or the port already bound; only the loopback address
    // is ever bound.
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
    , m_peer(socket->peerAddress())
    , m_idle(new QTimer(this))
    , m_deadline(new QTimer(this))
{
    // A reply's head and body leave in separate segments; without this, Nagle holds the body back
    // until the client's delayed ACK (about 40 ms on loopback) and every request pays for it.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Qt stops taking bytes from the kernel when this buffer is full, so TCP itself slows a client
    // that sends too fast.
    socket->setReadBufferSize(kReadBufferBytes);
    m_idle->setSingleShot(true);
    connect(m_idle, &QTimer::timeout, this, [this] {
        // A request being answered (a delayed reply) is not idleness.
        if (m_state == State::Answering)
            touch();
        else
            close();
    });
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, &HttpConnection::deadlinePassed);
    // The idle timer runs from the start, so a connection that never sends closes after
    // m_idleTimeoutMs.
    touch();
    watch(socket);
    // Bytes may already be waiting when the connection is accepted.
    QTimer::singleShot(0, this, &HttpConnection::readMore);
}

HttpConnection::~HttpConnection()
{
    m_server->forget(this);
}

// Waiting for a next request with no byte of it received: the first choice after lingering
// connections when accept() needs room.
bool HttpConnection::isIdle() const
{
    return m_state == State::Head && m_headStarted == 0 && m_socket && m_socket->bytesAvailable() == 0;
}

void HttpConnection::startHead()
{
    // Also the time accept() compares to close the slowest unfinished head first.
    m_headStarted = QDeadlineTimer::current().deadline();
    m_deadline->start(m_server->m_headTimeoutMs);
}

void HttpConnection::startBodyWindow()
{
    // m_bodyStarted marks only the body's first window; later windows just move
    // m_windowStartBytes, so accept() still sees when the whole body began.
    if (m_bodyBytes == 0)
        m_bodyStarted = QDeadlineTimer::current().deadline();
    m_windowStartBytes = m_bodyBytes;
    m_deadline->start(m_server->m_bodyWindowMs);
}

bool HttpConnection::inBody() const
{
    return m_state == State::Body || m_state == State::ChunkSize || m_state == State::ChunkData || m_state == State::ChunkEnd
        || m_state == State::Trailers;
}

// A head that did not arrive whole in time, or a body window that brought too little: 408. Bytes
// that came in meanwhile are read first, so a server busy elsewhere wrongs no client.
void HttpConnection::deadlinePassed()
{
    // readMore() can close the connection or hand its socket to a WebSocket handler; the guard and
    // the m_socket check stop the rest from running on what is gone.
    QPointer<HttpConnection> self(this);
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        // A zero wait pulls in bytes the kernel already holds that no readyRead has announced yet.
        m_socket->waitForReadyRead(0);
        if (!self)
            return;
        readMore();
        if (!self || !m_socket)
            return;
    }
    if (m_state == State::Lingering) {
        const qint64 now = QDeadlineTimer::current().deadline();
        // Lingering ends after kLingerQuietMs without bytes from the client or kLingerMs in all;
        // otherwise the timer is rearmed for whichever is nearer, e.g. 300 ms of quiet left and
        // 900 ms in all rearms it for 300 ms.
        const qint64 quiet = HttpServer::kLingerQuietMs - (now - m_lastActive);
        const qint64 left = HttpServer::kLingerMs - (now - m_lingerStarted);
        if (quiet <= 0 || left <= 0)
            close();
        else
            m_deadline->start(int(qMin(quiet, left)));
        return;
    }
    if (m_state == State::Head && m_headStarted > 0) {
        failAndClose(408, QStringLiteral("the request head did not arrive within %1 ms").arg(m_server->m_headTimeoutMs));
    } else if (inBody()) {
        const qint64 received = m_bodyBytes - m_windowStartBytes;
        // m_remaining + received is what was owed when the window began, so a raw body's last
        // piece need only arrive whole: 100 bytes left means 100 bytes suffice. Chunked bodies
        // always need kBodyWindowBytes. A window that brings enough starts the next.
        const qint64 needed = m_state == State::Body ? qMin(HttpServer::kBodyWindowBytes, m_remaining + received)
                                                     : HttpServer::kBodyWindowBytes;
        if (received >= needed && received > 0)
            startBodyWindow();
        else
            failAndClose(408, QStringLiteral("the request body arrives slower than %1 bytes in %2 ms")
                                  .arg(HttpServer::kBodyWindowBytes).arg(m_server->m_bodyWindowMs));
    }
}

void HttpConnection::drained()
{
    if (!m_socket)
        return;
    // A half-close deferred while bytes were still queued is tried again on each bytesWritten.
    if (m_state == State::Lingering) {
        shutWrite();
        return;
    }
    touch();
    // A paused connection resumes reading once its unsent replies shrink to kUnreadReplyBytes.
    if (m_state == State::Draining && m_socket->bytesToWrite() <= HttpServer::kUnreadReplyBytes) {
        m_state = State::Head;
        QTimer::singleShot(0, this, &HttpConnection::readMore);
    }
}

void HttpConnection::touch()
{
    m_lastActive = QDeadlineTimer::current().deadline();
    m_idle->start(m_server->m_idleTimeoutMs);
}

// abort() drops any unsent reply; m_socket is cleared so timers or queued calls that still run
// find no socket to use.
void HttpConnection::close()
{
    m_idle->stop();
    m_deadline->stop();
    m_sink.reset();
    if (m_socket)
        m_socket->abort();
    m_server->forget(this);
    if (m_socket)
        m_socket->deleteLater();
    m_socket = nullptr;
    deleteLater();
}

void HttpConnection::watch(QTcpSocket *socket)
{
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::readMore);
    connect(socket, &QTcpSocket::bytesWritten, this, &HttpConnection::drained);
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        m_idle->stop();
        m_deadline->stop();
        m_sink.reset();
        m_server->forget(this);
        if (m_socket)
            m_socket->deleteLater();
        deleteLater();
    });
}

void HttpConnection::readMore()
{
    QTcpSocket *socket = m_socket.data();
    if (socket && socket->bytesAvailable() > 0)
        touch();
    // Each case either returns to wait for bytes or changes state and loops, so one call can take
    // a head and a whole body already buffered.
    while (socket && socket->state() == QAbstractSocket::ConnectedState) {
        switch (m_state) {
        // A pipelined next request stays in the socket until this reply is written.
        case State::Answering:
        case State::Draining:
            return;
        case State::Lingering:
            // Dropped unread: the answer has gone, and the client may still be sending.
            if (socket->bytesAvailable() > 0)
                socket->skip(socket->bytesAvailable());
            return;
        case State::Head: {
            const qint64 available = socket->bytesAvailable();
            if (available <= 0)
                return;
            if (m_headStarted == 0)
                startHead();
            // Peek rather than read: a WebSocket upgrade must reach its handler untouched.
            const QByteArray peeked = socket->peek(qMin(available, kMaxHeadBytes));
            // Looked for within the first kMaxHeadBytes only: no terminator in that many bytes
            // gives 431, fewer bytes means waiting.
            const qsizetype end = peeked.indexOf("\r\n\r\n");
            if (end < 0) {
                if (peeked.size() >= kMaxHeadBytes)
                    failAndClose(431, QStringLiteral("the request head is larger than %1 bytes").arg(kMaxHeadBytes));
                return;
            }
            if (!parseHead(peeked.left(end))) {
                failAndClose(400, QStringLiteral("the request head is not valid HTTP/1.1"));
                return;
            }
            m_deadline->stop();
            m_headStarted = 0;
            // Only considered when an upgrade handler is set; otherwise the request is served as a
            // plain one.
            if (m_request.header("upgrade").toLower() == "websocket" && m_server->m_onUpgrade) {
                if (!m_server->mayUpgrade()) {
                    failAndClose(503, QStringLiteral("too many realtime connections are open"));
                    return;
                }
                // Let go of the socket first: the handler may read from it at once. It counts as
                // a WebSocket from now on (a handler may close it before it returns).
                disconnect(socket, nullptr, this, nullptr);
                socket->setReadBufferSize(0);
                m_server->adoptUpgraded(socket);
                if (m_server->m_onUpgrade(m_request, socket)) {
                    m_idle->stop();
                    m_socket = nullptr;
                    m_server->forget(this);
                    deleteLater();
                    return;
                }
                // The handler declined: the socket stops counting as a WebSocket, the server's
                // handlers on it are removed, and it is served as an ordinary request.
                m_server->m_upgraded.remove(socket);
                disconnect(socket, nullptr, m_server, nullptr);
                socket->setReadBufferSize(kReadBufferBytes);
                watch(socket);
            }
            // Only now is the head consumed, through the four bytes of the blank line.
            socket->read(end + 4);
            m_bodyBytes = 0;
            m_bodyLimit = HttpServer::maxBodyBytes(m_request);
            m_bodyTotal = 0;
            const QString tooLarge = QStringLiteral("the request body is larger than %1 bytes").arg(m_bodyLimit);
            const QByteArray transferEncoding = m_request.header("transfer-encoding").toLower();
            const bool chunked = transferEncoding.contains("chunked");
            if (!chunked) {
                bool ok = true;
                const QByteArray lengthText = m_request.header("content-length").trimmed();
                // No Content-Length means an empty body; "12x" or "-1" gives 400, and a length
                // over the limit gives 413 before any body byte is read.
                m_remaining = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
                if (!ok || m_remaining < 0) {
                    failAndClose(400, QStringLiteral("Content-Length is not a number of bytes"));
                    return;
                }
                if (m_remaining > m_bodyLimit) {
                    failAndClose(413, tooLarge);
                    return;
                }
            }
            // Whoever will refuse the request says so before its body is asked for or read.
            if ((chunked || m_remaining > 0) && m_server->m_onHead) {
                HttpServer::HeadVerdict verdict = m_server->m_onHead(m_request);
                if (verdict.refusal) {
                    refuse(*verdict.refusal);
                    return;
                }
                // With a sink the body is streamed to it instead of held in m_request.body.
                m_sink = std::move(verdict.bodySink);
            }
            // Sent only after the head passed every check, so a refused client is never invited to
            // send its body.
            if (m_request.header("expect").toLower() == "100-continue")
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            if (chunked) {
                m_state = State::ChunkSize;
            } else {
                if (m_remaining == 0) {
                    finishRequest();
                    return;
                }
                if (!m_sink)
                    m_request.body.reserve(m_remaining);
                m_state = State::Body;
            }
            startBodyWindow();
            break;
        }
        case State::Body:
        case State::ChunkData: {
            const qint64 available = socket->bytesAvailable();
            if (available <= 0)
                return;
            qint64 got = 0;
            // Never reads past this body or chunk, so a following request stays in the socket;
            // false means takeBody has already failed the connection.
            if (!takeBody(qMin(available, m_remaining), &got))
                return;
            m_remaining -= got;
            m_bodyBytes += got;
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
            if (!socket->canReadLine()) {
                // No full line yet: more than kMaxLineBytes buffered without one is refused,
                // anything less waits.
                if (socket->bytesAvailable() > kMaxLineBytes)
                    failAndClose(400, QStringLiteral("a chunk size line is longer than %1 bytes").arg(kMaxLineBytes));
                return;
            }
            QByteArray line = socket->readLine(kMaxLineBytes).trimmed();
            const qsizetype semicolon = line.indexOf(';');
            // Extensions after ';' are ignored: "1a;name=x" is a chunk of 0x1a = 26 bytes.
            if (semicolon >= 0)
                line.truncate(semicolon);
            bool ok = false;
            const qint64 size = line.toLongLong(&ok, 16);
            if (!ok || size < 0) {
                failAndClose(400, QStringLiteral("a chunk size is not a hexadecimal number"));
                return;
            }
            // Compared before adding, so no chunk size (up to 7FFFFFFFFFFFFFFF) overflows the sum.
            if (size > m_bodyLimit - m_bodyTotal) {
                failAndClose(413, QStringLiteral("the request body is larger than %1 bytes").arg(m_bodyLimit));
                return;
            }
            m_bodyTotal += size;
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
            // The two bytes after chunk data, normally CRLF, are discarded.
            socket->read(2);
            m_state = State::ChunkSize;
            break;
        case State::Trailers: {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxLineBytes)
                    failAndClose(400, QStringLiteral("a trailer line is longer than %1 bytes").arg(kMaxLineBytes));
                return;
            }
            m_bodyTotal += kMaxLineBytes;   // trailers count against the body: no endless stream of them
            // Each trailer line counts kMaxLineBytes whatever its length, so trailers get about
            // kMaxHeadBytes of room beyond what the body used; past that, 431.
            if (m_bodyTotal > m_bodyLimit + kMaxHeadBytes) {
                failAndClose(431, QStringLiteral("the trailers are larger than %1 bytes").arg(kMaxHeadBytes));
                return;
            }
            // The empty line ends the trailers; their content never reaches the request.
            if (socket->readLine(kMaxLineBytes).trimmed().isEmpty()) {
                finishRequest();
                return;
            }
            break;
        }
        }
    }
}

namespace {

// A header name or method: RFC 9110's token characters only.
bool isToken(const QByteArray &text)
{
    static const QByteArray extra = "!#$%&'*+-.^_`|~";
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || extra.contains(c);
    });
}

// A header value or request target: no control character but the tab (a bare CR or a NUL would
// read differently to the next program the text reaches).
bool isFieldText(const QByteArray &text)
{
    return std::none_of(text.begin(), text.end(), [](char c) { return (uchar(c) < 0x20 && c != '\t') || c == 0x7f; });
}

} // namespace

// Lines are split on '\n' and trimmed, which drops a CR before it. The request line needs exactly
// three space-separated parts; the path is percent-decoded, the query kept raw and also decoded
// into pairs. Header names are lower-cased, and repeats are joined: "Accept: a" and "Accept: b"
// read as "a, b".
std::optional<RecordedRequest> parseRequestHead(const QByteArray &head)
{
    RecordedRequest request;
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine[0]) || !isFieldText(requestLine[1]) || !requestLine[2].startsWith("HTTP/"))
        return std::nullopt;
    request.method = QString::fromLatin1(requestLine[0]);
    const QByteArray target = requestLine[1];
    const qsizetype question = target.indexOf('?');
    const QByteArray rawPath = question < 0 ? target : target.left(question);
    request.path = QUrl::fromPercentEncoding(rawPath);
    request.rawQuery = question < 0 ? QString() : QString::fromLatin1(target.mid(question + 1));
    request.query = decodeQuery(request.rawQuery);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        // A line without a colon, or with an empty name, makes the whole head invalid.
        if (colon <= 0)
            return std::nullopt;
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (!isToken(name) || !isFieldText(value))
            return std::nullopt;
        auto it = request.headers.find(name);
        if (it == request.headers.end())
            request.headers.insert(name, value);
        else
            *it += ", " + value;
    }
    return request;
}

bool HttpConnection::takeBody(qint64 take, qint64 *got)
{
    QTcpSocket *socket = m_socket.data();
    // Without a sink the body grows in place by what was asked, then shrinks back to what the
    // socket delivered.
    if (!m_sink) {
        const qsizetype before = m_request.body.size();
        m_request.body.resize(before + take);
        const qint64 read = socket->read(m_request.body.data() + before, take);
        if (read < take)
            m_request.body.resize(before + qMax<qint64>(read, 0));
        *got = qMax<qint64>(read, 0);
        return true;
    }
    // Through a small buffer: however large the body, the connection holds no more of it.
    char buffer[64 * 1024];
    *got = 0;
    while (*got < take) {
        const qint64 read = socket->read(buffer, qMin<qint64>(qint64(sizeof buffer), take - *got));
        // The socket held less than asked; the caller counts what arrived and waits for more.
        if (read <= 0)
            break;
        if (m_sink->write(buffer, read) != read) {
            failAndClose(500, QStringLiteral("the request body could not be stored"));
            return false;
        }
        *got += read;
    }
    return true;
}

std::unique_ptr<QIODevice> HttpConnection::takeBodySink()
{
    // Moves the sink to the caller, leaving m_sink empty, so the reset after the reply leaves it
    // untouched.
    return std::move(m_sink);
}

bool HttpConnection::parseHead(const QByteArray &head)
{
    auto parsed = parseRequestHead(head);
    m_request = parsed ? std::move(*parsed) : RecordedRequest{};
    if (!parsed)
        return false;
    const QByteArray version = head.left(head.indexOf('\n')).trimmed().split(' ').value(2);
    const QByteArray connection = m_request.header("connection").toLower();
    // HTTP/1.1 keeps the connection unless the client says close; any other version closes unless
    // it asks for keep-alive.
    m_keepAlive = version == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
    // A HEAD reply carries its headers and Content-Length but no body.
    m_head = m_request.method == QLatin1String("HEAD");
    return true;
}

void HttpConnection::finishRequest()
{
    m_deadline->stop();
    // In Answering, readMore() reads nothing more until the reply is written; with no handler,
    // every request gets 404.
    m_state = State::Answering;
    if (m_server->m_onRequest)
        m_server->m_onRequest(this, m_request);
    else
        respond(Reply{404, {}, {}, 0, false});
}

void HttpConnection::respond(const Reply &reply)
{
    if (reply.delayMs > 0) {
        // A copy without delay is sent from a timer; the connection stays in Answering, and the
        // idle timer treats it as busy.
        Reply now = reply;
        now.delayMs = 0;
        QTimer::singleShot(reply.delayMs, this, [this, now] { respond(now); });
        return;
    }
    if (!m_socket)
        return;
    // A dropped reply aborts the connection without a byte of answer.
    if (reply.drop) {
        m_socket->abort();
        return;
    }
    write(reply);
}

void HttpConnection::write(const Reply &given)
{
    // A header that holds a line break would end the head early and let its text write headers
    // (or a body) of its own: such a reply never leaves.
    const bool broken = std::any_of(given.headers.cbegin(), given.headers.cend(), [](const auto &header) {
        return header.first.contains('\r') || header.first.contains('\n') || header.second.contains('\r')
            || header.second.contains('\n');
    });
    const Reply reply = broken ? Reply::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("the reply held an invalid header")}}, 500)
                               : given;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    bool hasLength = false;
    for (const auto &[name, value] : reply.headers) {
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            hasLength = true;
        head += name + ": " + value + "\r\n";
    }
    // Content-Length is added unless the reply sets one, and never for 204 or 304; for HEAD it
    // gives the size of the body not sent.
    if (!hasLength && reply.status != 204 && reply.status != 304)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += m_keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";
    // One write for head and body: one system call and one segment instead of two.
    if (!m_head && reply.status != 204 && reply.status != 304)
        head += reply.body;
    m_socket->write(head);
    // The finished request and its sink are released before the next request is read.
    m_request = RecordedRequest{};
    m_sink.reset();
    if (!m_keepAlive) {
        // A refusal lingers; any other closing reply lets Qt flush and then disconnect.
        if (m_lingerOnClose)
            linger();
        else
            m_socket->disconnectFromHost();
        return;
    }
    touch();
    // A client that does not read its replies gets no further one: its next request waits until
    // it has taken most of what is written (back-pressure instead of an ever-growing buffer).
    if (m_socket->bytesToWrite() > HttpServer::kUnreadReplyBytes) {
        m_state = State::Draining;
        return;
    }
    m_state = State::Head;
    // A client may have sent its next request already.
    QTimer::singleShot(0, this, &HttpConnection::readMore);
}

void HttpConnection::failAndClose(int status, const QString &message)
{
    // An empty message falls back to the status's reason phrase, so every refusal has a JSON body.
    refuse(Reply::json(QJsonObject{{QStringLiteral("message"),
                                    message.isEmpty() ? QString::fromLatin1(reasonPhrase(status)) : message}},
                       status));
}

void HttpConnection::refuse(const Reply &reply)
{
    m_deadline->stop();
    // A refusal always closes, lingering first, and its body goes out even for HEAD; Answering
    // stops readMore() from parsing anything more.
    m_keepAlive = false;
    m_head = false;
    m_lingerOnClose = true;
    m_state = State::Answering;
    write(reply);
}

// A close while the client may still be sending would reset the connection, and a reset can
// take the answer with it before the client reads it: the answer goes, then the sending side
// closes, and what arrives meanwhile is dropped for a while.
void HttpConnection::linger()
{
    m_state = State::Lingering;
    m_lingerStarted = QDeadlineTimer::current().deadline();
    touch();
    shutWrite();
    m_deadline->start(HttpServer::kLingerQuietMs);
    QTimer::singleShot(0, this, &HttpConnection::readMore);
}

// A half-close: the client reads the answer up to end-of-file while this side still receives what
// it sends.
void HttpConnection::shutWrite()
{
    // Runs once, and only when no written byte is left in Qt's buffer; otherwise drained() calls
    // it again.
    if (m_writeShut || !m_socket)
        return;
    m_socket->flush();
    if (m_socket->bytesToWrite() > 0)
        return; // again once the rest has gone (drained())
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    m_writeShut = true;
}

} // namespace kestro::localbackend::detail
