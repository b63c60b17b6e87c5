#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpSocket;

namespace kestro::test {

// A loopback HTTP/1.1 proxy in front of a server (the local backend) that fails requests the way
// the road to a hosted backend does: the backend is down (connections refused), a reply is lost
// after the server handled the request, or something in between answers itself (a gateway's
// page, a 401 of its own). Point the client at url() instead of the server. WebSocket upgrades
// are passed through as they are.
class FaultProxy : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;
        QString query;                         // still percent-encoded
        QHash<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
    };

    struct Fault {
        enum class Kind { Pass, DropReply, CutReply, Answer };
        Kind kind = Kind::Pass;
        QByteArray response;                   // for Answer: the whole HTTP response

        static Fault pass() { return {}; }
        // Sent to the server, which handles it; its reply never reaches the client (the
        // connection is cut as the reply starts).
        static Fault dropReply() { return {Kind::DropReply, {}}; }
        // Sent to the server, which handles it; the connection breaks just before the reply's
        // last byte. (A reply lost before its body the network layer sends again by itself; this
        // one reaches the client as a failure.)
        static Fault cutReply() { return {Kind::CutReply, {}}; }
        // Answered here without the server seeing it.
        static Fault answer(int status, const QByteArray &contentType, const QByteArray &body);
    };
    using Rule = std::function<Fault(const Request &)>;

    explicit FaultProxy(QUrl upstream, QObject *parent = nullptr);
    ~FaultProxy() override;

    // Listens on 127.0.0.1 on a free port; false when it cannot.
    bool start();
    QUrl url() const;

    // Decides each request; without a rule every request passes.
    void setRule(Rule rule);
    // Down: connections are refused (and open ones cut) until it is up again, on the same port.
    void setDown(bool down);
    bool isDown() const { return m_down; }

    // Every request that reached the proxy while it was up, in order.
    const QList<Request> &requests() const { return m_requests; }
    // How many of them went to `method` `pathPrefix…`.
    int count(const QByteArray &method, const QString &pathPrefix) const;

private:
    struct Connection;
    void accept();
    void readClient(Connection *connection);
    void closeConnection(Connection *connection);

    QUrl m_upstream;
    QTcpServer m_server;
    quint16 m_port = 0;
    bool m_down = false;
    Rule m_rule;
    QList<Request> m_requests;
    QList<std::shared_ptr<Connection>> m_connections;
};

} // namespace kestro::test
