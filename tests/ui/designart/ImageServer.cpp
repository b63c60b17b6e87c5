/*
 * Serves canned HTTP responses on loopback for tests. Routes map an exact request target to a
 * Response, and every parsed request is recorded so a test can count hits. Each connection gets
 * its own byte buffer. When the header block is complete, the request is parsed, logged and
 * answered from its route or with a 404. The socket is then closed, unless the route asks it to
 * hang.
 */
#include "ImageServer.h"

#include <QBuffer>
#include <QImage>
#include <QTcpSocket>

namespace kestro::test {

ImageServer::ImageServer(QObject *parent)
    : QObject(parent)
{
    // Port 0 lets the system pick a free port, and base() reads the one chosen. Without a
    // listening socket no test can run, so failure is fatal.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("the image server could not listen on loopback");
    connect(&m_server, &QTcpServer::newConnection, this, &ImageServer::onConnection);
}

QUrl ImageServer::url(const QString &path) const
{
    // Tolerant mode lets a path with characters such as spaces still form a URL.
    return QUrl(base() + path, QUrl::TolerantMode);
}

QString ImageServer::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

int ImageServer::count(const QByteArray &target) const
{
    int n = 0;
    for (const Request &r : m_requests)
        n += r.target == target ? 1 : 0;
    return n;
}

QByteArray ImageServer::png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void ImageServer::onConnection()
{
    // Drains every pending connection. Sockets are parented to the server and dropped together
    // with their buffer on disconnect.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void ImageServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    // Waits for the blank line that ends the headers. Any body after it is not read, and only one
    // request is parsed per readyRead.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    buffer.remove(0, end + 4);

    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // Requests are logged before routing, so 404 and hanging requests count too.
    m_requests.append(request);

    const auto it = m_routes.constFind(request.target);
    Response response;
    if (it != m_routes.constEnd()) {
        response = *it;
    } else {
        response.status = 404;
        response.contentType = "text/plain";
        response.body = "not found";
    }
    // A hanging route sends nothing and leaves the connection open, for tests of timeouts.
    if (response.hang)
        return;

    // The reason phrase is a fixed placeholder. A Content-Length is added from the body unless the
    // route set its own, and the server closes after one reply.
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
    reply += "Content-Type: " + response.contentType + "\r\n";
    bool hasLength = false;
    for (const auto &[name, value] : response.headers) {
        reply += name + ": " + value + "\r\n";
        hasLength = hasLength || name.toLower() == "content-length";
    }
    if (!hasLength)
        reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    reply += "Connection: close\r\n\r\n";
    reply += response.body;
    socket->write(reply);
    socket->disconnectFromHost();
}

} // namespace kestro::test
