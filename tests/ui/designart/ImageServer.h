#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

namespace kestro::test {

// A tiny HTTP/1.1 server on 127.0.0.1 that answers image requests from fixed routes and
// records every request it sees, headers included.
class ImageServer : public QObject {
    Q_OBJECT
public:
    struct Response {
        int status = 200;
        QByteArray contentType = "image/png";
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        bool hang = false; // never answer
    };
    struct Request {
        QByteArray method;
        QByteArray target; // as sent, percent-encoding kept
        QMap<QByteArray, QByteArray> headers; // lower-cased names
    };

    explicit ImageServer(QObject *parent = nullptr);

    QUrl url(const QString &path) const;
    QString base() const;
    void route(const QByteArray &target, const Response &response) { m_routes.insert(target, response); }

    const QList<Request> &requests() const { return m_requests; }
    int count(const QByteArray &target) const;

    static QByteArray png(const QImage &image);

private:
    void onConnection();
    void onReadyRead(QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QByteArray, Response> m_routes;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Request> m_requests;
};

} // namespace kestro::test
