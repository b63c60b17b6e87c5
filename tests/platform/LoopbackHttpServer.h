#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QUrl>

namespace kestro::test {

// A small HTTP/1.1 file server on 127.0.0.1 for the platform tests: fixed bodies per path,
// byte ranges (so media backends can seek) and a request log. Each response closes its connection.
class LoopbackHttpServer : public QObject {
    Q_OBJECT

public:
    struct Route {
        int status = 200;
        QByteArray contentType = "application/octet-stream";
        QByteArray body;
        bool ranges = true; // false: ignore Range headers, like a plain stream
        bool declaresLength = true; // false: no Content-Length, the body ends with the connection
    };

    explicit LoopbackHttpServer(QObject *parent = nullptr);

    bool listen();
    QUrl url(const QString &path) const;

    void setRoute(const QString &path, Route route);
    void setRoute(const QString &path, QByteArray contentType, QByteArray body);

    // Paths requested so far, in order.
    const QList<QString> &requests() const { return m_requests; }

private:
    void serve(class QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QString, Route> m_routes;
    QList<QString> m_requests;
};

} // namespace kestro::test
