/*
 * Serves fixed HTTP/1.1 responses on the loopback interface for tests. The constructor makes every
 * readyRead on an accepted socket call serve(). serve() collects bytes in a socket property until
 * the header block ends, then answers once. It logs the path, looks up the route, applies a single
 * bytes= Range when the route allows it, writes the response and closes. listen() must succeed
 * before url() has a real port.
 */
#include "LoopbackHttpServer.h"

#include <QRegularExpression>
#include <QTcpSocket>

namespace kestro::test {

LoopbackHttpServer::LoopbackHttpServer(QObject *parent)
    : QObject(parent)
{
    // Drains every queued connection in one signal, since several can arrive before the slot runs.
    // Each socket deletes itself once it disconnects, so the server keeps no list of them.
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        }
    });
}

bool LoopbackHttpServer::listen()
{
    // Port 0 lets the system choose a free port, which url() reads back through serverPort().
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl LoopbackHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void LoopbackHttpServer::setRoute(const QString &path, Route route)
{
    // Inserting at a path that already has a route replaces the earlier route.
    m_routes.insert(path, std::move(route));
}

void LoopbackHttpServer::setRoute(const QString &path, QByteArray contentType, QByteArray body)
{
    setRoute(path, Route{200, std::move(contentType), std::move(body)});
}

void LoopbackHttpServer::serve(QTcpSocket *socket)
{
    // A request may arrive across several readyRead signals. Partial bytes are parked on the
    // socket as a dynamic property, so no per-socket map is needed.
    QByteArray buffered = socket->property("request").toByteArray() + socket->readAll();
    const qsizetype headerEnd = buffered.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        socket->setProperty("request", buffered);
        return;
    }
    socket->setProperty("request", QByteArray());
    // Once the headers are complete, no further reads are handled on this socket, and any request
    // body is ignored.
    disconnect(socket, &QTcpSocket::readyRead, socket, nullptr);

    const QList<QByteArray> lines = buffered.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    const QByteArray method = requestLine.value(0);
    // Only the path part is kept, so a query string affects neither route matching nor the request
    // log.
    const QString path = QUrl(QString::fromUtf8(requestLine.value(1))).path();
    m_requests.append(path);

    QByteArray range;
    // Header names are matched case-insensitively, and if Range appears twice the last one wins.
    for (const QByteArray &line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "range")
            range = line.mid(colon + 1).trimmed();
    }

    const auto found = m_routes.constFind(path);
    Route route = found != m_routes.constEnd() ? *found : Route{404, "text/plain", "not found"};
    QByteArray body = route.body;
    int status = route.status;
    QByteArray extra;
    // Only a 200 route reaches range handling, so a 404 or other status is always sent whole.
    if (status == 200 && !route.ranges) {
        extra += "Accept-Ranges: none\r\n";
    } else if (status == 200) {
        extra += "Accept-Ranges: bytes\r\n";
        static const QRegularExpression rangePattern(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
        const auto match = rangePattern.match(QString::fromLatin1(range));
        if (match.hasMatch() && !body.isEmpty()) {
            const qint64 size = body.size();
            // For a 1000-byte body, "bytes=-100" gives first 900 and last 999. "bytes=500-" gives
            // 500..999, and "bytes=200-5000" is clamped to 200..999.
            qint64 first = match.captured(1).isEmpty() ? -1 : match.captured(1).toLongLong();
            qint64 last = match.captured(2).isEmpty() ? size - 1 : match.captured(2).toLongLong();
            if (first < 0) { // suffix range: the last N bytes
                first = std::max<qint64>(0, size - last);
                last = size - 1;
            }
            last = std::min(last, size - 1);
            // A start at or past the end, such as "bytes=1000-" on 1000 bytes, or a start after
            // the end, gets 416 with an empty body.
            if (first < size && first <= last) {
                status = 206;
                extra += "Content-Range: bytes " + QByteArray::number(first) + '-' + QByteArray::number(last)
                    + '/' + QByteArray::number(size) + "\r\n";
                body = body.mid(first, last - first + 1);
            } else {
                status = 416;
                // Plain assignment replaces the Accept-Ranges line, so a 416 carries only
                // Content-Range.
                extra = "Content-Range: bytes */" + QByteArray::number(size) + "\r\n";
                body.clear();
            }
        }
    }
    const QByteArray reason = status == 200 ? "OK" : status == 206 ? "Partial Content" : status == 404 ? "Not Found"
        : status == 416 ? "Range Not Satisfiable" : "Status";
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    response += "Content-Type: " + route.contentType + "\r\n";
    // Without Content-Length the client finds the end of the body when the connection closes.
    if (route.declaresLength)
        response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += extra;
    response += "Connection: close\r\n\r\n";
    // HEAD gets the same headers, including the length of the body it leaves out.
    if (method != "HEAD")
        response += body;
    socket->write(response);
    socket->disconnectFromHost();
}

} // namespace kestro::test
