/*
 * Runs a local realtime endpoint that speaks Phoenix channel frames over WebSockets. Each accepted
 * socket becomes a Connection under an increasing id. Each incoming five-element JSON frame is
 * recorded, announced through frameReceived, and then dispatched to heartbeat, join, leave,
 * access-token or presence handling. Outgoing frames pass through Private::send, which cuts a
 * client that leaves too much unread. Presence changes go out as diffs to every connection on the
 * same topic with presence enabled. deliverChange matches a table change against each
 * subscription's bindings, asks the change filter and old-row shaper once per access token, and
 * writes the change frame by hand; test setters can refuse joins, delay or swallow replies and
 * silence heartbeats.
 */
#include "localbackend/realtime/LocalRealtimeServer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cmath>
#include <map>

#include <sys/socket.h>

namespace kestro::localbackend {

namespace {

// A null QString becomes JSON null, so a ref the client left out is echoed back as null rather
// than as an empty string.
QJsonValue nullable(const QString &text)
{
    return text.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Clients may send refs as strings or as numbers, and the number 3 becomes "3". Null, a missing
// value or anything else gives a null QString, which nullable writes back as null.
QString refText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toInteger());
    return QString();
}

// Builds the wire frame [join_ref, ref, topic, event, payload] as compact JSON text.
QString encode(const QString &joinRef, const QString &ref, const QString &topic, const QString &event,
               const QJsonObject &payload)
{
    const QJsonArray frame{nullable(joinRef), nullable(ref), topic, event, payload};
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

// `text` as a JSON string, quotes included.
QString jsonString(const QString &text)
{
    // Wrapping the text in a one-element array lets QJsonDocument do the escaping; cutting the
    // first and last characters drops the brackets and keeps the quotes, so ["a\"b"] yields
    // "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The payload shape of a phx_reply; the response defaults to an empty object.
QJsonObject okReply(const QJsonObject &response = {})
{
    return {{QStringLiteral("status"), QStringLiteral("ok")}, {QStringLiteral("response"), response}};
}

QJsonObject errorReply(const QString &reason)
{
    return {{QStringLiteral("status"), QStringLiteral("error")},
            {QStringLiteral("response"), QJsonObject{{QStringLiteral("reason"), reason}}}};
}

// Booleans may arrive as JSON booleans or as "true"/"false".
bool flag(const QJsonValue &value)
{
    // Any other value, including a missing key or a number, counts as false.
    if (value.isBool())
        return value.toBool();
    return value.toString() == QStringLiteral("true");
}

// The number as a qint64 when it is a whole number a double holds exactly; a number beyond
// that range (1e300) is no integer and is never converted.
std::optional<qint64> wholeNumber(double number)
{
    // 9e15 is just below 2^53, so every whole double under it is exact and fits a qint64. 3.0
    // gives 3; 2.5 and NaN give nullopt.
    if (qAbs(number) < 9e15 && number == std::trunc(number))
        return qint64(number);
    return std::nullopt;
}

// Renders a cell as the text a filter value is compared with. 4.0 becomes "4", 0.1 is written with
// 17 significant digits so it reads back unchanged, and booleans and null become their literal
// words.
QString cellText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (const auto whole = wholeNumber(number))
            return QString::number(*whole);
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    default:
        // Objects and arrays go through QVariant to get their compact JSON text.
        return QString::fromUtf8(QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
    }
}

// Trims the text and, only when it is wrapped in double quotes, strips them and undoes escaped
// quotes and backslashes, so "a\"b" becomes a"b. Unquoted text is only trimmed.
QString unquote(QString text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
        text = text.mid(1, text.size() - 2);
        text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        text.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    }
    return text;
}

// Compares a cell with a filter value the way the database would for the column's type: UUIDs
// regardless of letter case, numbers numerically, everything else as text.
int compareCell(const QJsonValue &cell, const QString &wanted)
{
    const auto text = cellText(cell);
    // The UUID order is used only when both sides parse as UUIDs, so an upper-case cell UUID
    // equals the same UUID written in lower case.
    const QUuid cellUuid = QUuid::fromString(text);
    const QUuid wantedUuid = QUuid::fromString(wanted);
    if (!cellUuid.isNull() && !wantedUuid.isNull())
        return cellUuid == wantedUuid ? 0 : (cellUuid < wantedUuid ? -1 : 1);
    bool numeric = false;
    const double wantedNumber = wanted.toDouble(&numeric);
    // Numbers compare numerically only when the cell is a JSON number and the whole filter text
    // parses as a double. A string cell "10" against "9" falls through to text order and sorts
    // lower.
    if (cell.isDouble() && numeric) {
        const double number = cell.toDouble();
        return number == wantedNumber ? 0 : (number < wantedNumber ? -1 : 1);
    }
    return text.compare(wanted);
}

// Splits the inside of an in(...) list at commas outside double quotes, so a,"b,c",d gives a, b,c
// and d. A backslash keeps the next character verbatim, so \" does not toggle quoting. Each item
// is then unquoted, and empty input yields one empty item.
QStringList splitList(const QString &inner)
{
    QStringList items;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner.at(i);
        if (c == QLatin1Char('\\') && i + 1 < inner.size()) {
            current += c;
            current += inner.at(++i);
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
            current += c;
        } else if (c == QLatin1Char(',') && !quoted) {
            items.append(unquote(current));
            current.clear();
        } else {
            current += c;
        }
    }
    items.append(unquote(current));
    return items;
}

// Derives a column type from the JSON value for the columns list of a change: whole numbers are
// int8, other numbers float8, objects and arrays jsonb, and strings and null text.
QString columnType(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Double:
        return wholeNumber(value.toDouble()) ? QStringLiteral("int8") : QStringLiteral("float8");
    case QJsonValue::Object:
    case QJsonValue::Array:
        return QStringLiteral("jsonb");
    default:
        return QStringLiteral("text");
    }
}

// One postgres_changes entry of a join. Its id is echoed in the join reply and listed in the ids
// of every change it matches; "*" matches any event, schema or table, and an empty filter matches
// any row.
struct Binding {
    qint64 id = 0;
    QString event;
    QString schema;
    QString table;
    QString filter;
};

// A tracked presence: the payload as the client sent it and the phx_ref it was given.
struct Meta {
    QString ref;
    QJsonObject payload;
};

// One joined topic on one connection. joinRef is the ref of the join that created it and tags its
// phx_close frames; meta is set only while presence is tracked.
struct Subscription {
    QString topic;
    QString topicJson; // the topic as a JSON string, for frames written by hand
    QString joinRef;
    QString presenceKey;
    bool presenceEnabled = false;
    QList<Binding> bindings;
    QString accessToken;
    std::optional<Meta> meta;
};

// id equals this connection's key in Private::connections and the id emitted in connectionOpened
// and connectionClosed.
struct Connection {
    int id = 0;
    QPointer<QWebSocket> socket;
    QPointer<QTcpSocket> tcp; // the socket under it, when the HTTP server handed it over
    bool overflowing = false; // fell too far behind: sent nothing more, about to close
    QUrl url;
    std::map<QString, Subscription> subscriptions;   // by topic
};

} // namespace

// Parses filters of the form column=op.value, so "age=gte.18" gives column age, op gte and value
// 18. A missing separator, a column absent from the row or an unknown op gives false.
bool realtimeFilterMatches(const QString &filter, const QJsonObject &row)
{
    const auto equals = filter.indexOf(QLatin1Char('='));
    // The column name must not be empty, so "=eq.1" never matches.
    if (equals <= 0)
        return false;
    const auto column = filter.left(equals);
    const auto rest = filter.mid(equals + 1);
    const auto dot = rest.indexOf(QLatin1Char('.'));
    // The op must not be empty either, so "age=.5" never matches.
    if (dot <= 0)
        return false;
    const auto op = rest.left(dot);
    const auto value = rest.mid(dot + 1);
    if (!row.contains(column))
        return false;
    const auto cell = row.value(column);

    if (op == QStringLiteral("in")) {
        // The list must be parenthesised, as in "id=in.(1,2,3)"; the row matches when any item
        // compares equal.
        if (!value.startsWith(QLatin1Char('(')) || !value.endsWith(QLatin1Char(')')))
            return false;
        for (const auto &item : splitList(value.mid(1, value.size() - 2))) {
            if (compareCell(cell, item) == 0)
                return true;
        }
        return false;
    }
    // Every operator other than in fails on a null cell.
    if (cell.isNull())
        return false;
    // The value is unquoted first, so eq."x" matches the cell x.
    const int order = compareCell(cell, unquote(value));
    if (op == QStringLiteral("eq"))
        return order == 0;
    if (op == QStringLiteral("neq"))
        return order != 0;
    if (op == QStringLiteral("lt"))
        return order < 0;
    if (op == QStringLiteral("lte"))
        return order <= 0;
    if (op == QStringLiteral("gt"))
        return order > 0;
    if (op == QStringLiteral("gte"))
        return order >= 0;
    return false;
}

struct LocalRealtimeServer::Private {
    LocalRealtimeServer *q = nullptr;
    QWebSocketServer server{QStringLiteral("kestro-localbackend realtime"), QWebSocketServer::NonSecureMode};
    QString publishableKey;
    JoinHandler joinHandler;
    ChangeFilter changeFilter;
    OldRecordShaper oldRecordShaper;
    // While true, each well-formed incoming frame is appended to frames; switching it off also
    // clears them.
    bool recording = true;
    // The next refuseCount joins are refused with refuseReason, each one lowering the count.
    int refuseCount = 0;
    QString refuseReason;
    bool answerHeartbeats = true;
    // In milliseconds; zero sends replies at once.
    int replyDelay = 0;
    // When set, the replies routed through sendReply are dropped, but the frames queued after them
    // are still sent.
    bool swallowReplies = false;
    int nextConnectionId = 1;
    // Binding ids are shared by all connections and rise from this start for the whole server
    // lifetime.
    qint64 nextBindingId = 30'000'000;
    // Feeds presence phx_ref values; track formats it into each new ref.
    quint64 nextPresenceRef = 1;
    std::map<int, Connection> connections;
    QList<QPointer<QTcpSocket>> handedOver; // until their WebSocket is accepted
    QList<RealtimeFrame> frames;
    QList<QUrl> urls;

    void accept(QWebSocket *socket);
    void received(int connectionId, const QString &text);
    void closed(int connectionId);

    // Writes one text frame unless the socket is gone or already overflowing. The backlog is
    // checked after queueing, so a single large frame can push it over the limit.
    void send(Connection &connection, const QString &frame)
    {
        QWebSocket *socket = connection.socket;
        if (!socket || connection.overflowing)
            return;
        socket->sendTextMessage(frame);
        if (socket->bytesToWrite() <= kMaxUnsentBytes)
            return;
        // What the system takes now does not count against the client.
        socket->flush();
        if (socket->bytesToWrite() > kMaxUnsentBytes)
            overflow(connection);
    }
    void overflow(Connection &connection);
    // Replies (and what must follow them) honour the delay and swallow settings.
    void sendReply(int connectionId, const QString &reply, QStringList after = {})
    {
        // The swallow setting is taken when the reply is made, so changing it during a delay
        // leaves already scheduled replies as they were. The lambda looks the connection up again
        // because it may have closed in the meantime.
        const bool swallow = swallowReplies;
        auto deliver = [this, connectionId, reply, after, swallow] {
            auto it = connections.find(connectionId);
            if (it == connections.end())
                return;
            if (!swallow)
                send(it->second, reply);
            for (const auto &frame : after)
                send(it->second, frame);
        };
        // A delayed reply and its followers still go out together and in order; the timer's
        // context is the server, so nothing runs once the server is gone.
        if (replyDelay > 0)
            QTimer::singleShot(replyDelay, q, deliver);
        else
            deliver();
    }

    void join(Connection &connection, const RealtimeFrame &frame);
    void leave(Connection &connection, const QString &topic, bool sendClose);
    void track(Connection &connection, Subscription &subscription, const QJsonObject &payload);
    void untrack(Subscription &subscription);
    void broadcastDiff(const QString &topic, const QJsonObject &joins, const QJsonObject &leaves);
    QJsonObject stateOf(const QString &topic) const;
};

LocalRealtimeServer::LocalRealtimeServer(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->q = this;
    // Drains every pending connection at each signal, since one signal may stand for several
    // sockets.
    connect(&d->server, &QWebSocketServer::newConnection, this, [this] {
        while (auto *socket = d->server.nextPendingConnection())
            d->accept(socket);
    });
}

LocalRealtimeServer::~LocalRealtimeServer()
{
    // Detaching first keeps the queued disconnected handlers from running against a destroyed
    // Private after abort.
    for (auto &[id, connection] : d->connections) {
        if (connection.socket) {
            connection.socket->disconnect(this);
            connection.socket->abort();
            connection.socket->deleteLater();
        }
    }
    d->connections.clear();
}

bool LocalRealtimeServer::listen(quint16 port)
{
    // Listens on loopback only; a port of 0 lets the system choose, and baseUrl reports the chosen
    // one.
    return d->server.listen(QHostAddress::LocalHost, port);
}

QUrl LocalRealtimeServer::baseUrl() const
{
    // Uses the port actually bound; QWebSocketServer reports 0 while not listening.
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(d->server.serverPort()));
}

void LocalRealtimeServer::handleConnection(QTcpSocket *socket)
{
    // Destroyed sockets are pruned before the new one is remembered, so accept can pair it with
    // its WebSocket by peer port.
    d->handedOver.removeAll(nullptr);
    d->handedOver.append(socket);
    d->server.handleConnection(socket);
}

void LocalRealtimeServer::setPublishableKey(const QString &key) { d->publishableKey = key; }
void LocalRealtimeServer::setJoinHandler(JoinHandler handler) { d->joinHandler = std::move(handler); }
void LocalRealtimeServer::setChangeFilter(ChangeFilter filter) { d->changeFilter = std::move(filter); }
void LocalRealtimeServer::setOldRecordShaper(OldRecordShaper shaper) { d->oldRecordShaper = std::move(shaper); }

void LocalRealtimeServer::setRecordingFrames(bool record)
{
    d->recording = record;
    if (!record)
        d->frames.clear();
}

void LocalRealtimeServer::refuseJoins(int count, const QString &reason)
{
    d->refuseCount = count;
    d->refuseReason = reason;
}

void LocalRealtimeServer::setAnswerHeartbeats(bool answer) { d->answerHeartbeats = answer; }
void LocalRealtimeServer::setReplyDelay(int milliseconds) { d->replyDelay = milliseconds; }
void LocalRealtimeServer::setSwallowReplies(bool swallow) { d->swallowReplies = swallow; }

void LocalRealtimeServer::dropAllConnections()
{
    // The ids are collected first because dropConnection erases entries from the map being walked.
    QList<int> ids;
    for (const auto &[id, connection] : d->connections)
        ids.append(id);
    for (int id : ids)
        dropConnection(id);
}

void LocalRealtimeServer::dropConnection(int connection)
{
    auto it = d->connections.find(connection);
    if (it == d->connections.end())
        return;
    // The pointer is copied because closed erases the Connection. Leaving runs first so other
    // connections get presence leaves, and the socket is then cut without a close handshake.
    QPointer<QWebSocket> socket = it->second.socket;
    d->closed(connection);
    if (socket) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

QList<RealtimeFrame> LocalRealtimeServer::frames() const { return d->frames; }

QList<RealtimeFrame> LocalRealtimeServer::frames(const QString &event) const
{
    QList<RealtimeFrame> matching;
    for (const auto &frame : d->frames) {
        if (frame.event == event)
            matching.append(frame);
    }
    return matching;
}

void LocalRealtimeServer::clearFrames() { d->frames.clear(); }
int LocalRealtimeServer::openConnections() const { return int(d->connections.size()); }
// Ids start at 1 and are never reused, so this counts every connection ever accepted, including
// those closed for a wrong key.
int LocalRealtimeServer::connectionsOpened() const { return d->nextConnectionId - 1; }
QList<QUrl> LocalRealtimeServer::connectionUrls() const { return d->urls; }
QJsonObject LocalRealtimeServer::presenceState(const QString &topic) const { return d->stateOf(topic); }

// Counts connections, not channels: a connection holds at most one subscription per topic.
int LocalRealtimeServer::subscriberCount(const QString &topic) const
{
    int count = 0;
    for (const auto &[id, connection] : d->connections)
        count += connection.subscriptions.count(topic) ? 1 : 0;
    return count;
}

void LocalRealtimeServer::Private::accept(QWebSocket *socket)
{
    const int id = nextConnectionId++;
    socket->setParent(q);
    // Frames or messages above kMaxMessageBytes are refused by QWebSocket itself.
    socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    Connection connection;
    connection.id = id;
    connection.socket = socket;
    // Only a socket handed over by handleConnection has a tcp pointer, which overflow needs to
    // force a reset. It is matched to the WebSocket by peer port, which both share.
    for (qsizetype i = 0; i < handedOver.size(); ++i) {
        if (handedOver.at(i) && handedOver.at(i)->peerPort() == socket->peerPort()) {
            connection.tcp = handedOver.takeAt(i);
            break;
        }
    }
    connection.url = socket->requestUrl();
    // Every request URL is kept, query included, even when the key check below rejects the socket.
    urls.append(connection.url);
    connections.emplace(id, std::move(connection));

    QObject::connect(socket, &QWebSocket::textMessageReceived, q, [this, id](const QString &text) { received(id, text); });
    // Queued: a socket may close inside send() (its flush), while the sender still walks the
    // connections.
    QObject::connect(
        socket, &QWebSocket::disconnected, q,
        [this, id, guard = QPointer<QWebSocket>(socket)] {
            closed(id);
            if (guard)
                guard->deleteLater();
        },
        Qt::QueuedConnection);
    emit q->connectionOpened(id);

    // The key check runs after the handlers are connected, so a rejected socket is still counted,
    // announced and later cleaned up through the disconnected handler. An empty publishableKey
    // accepts any key.
    const auto key = QUrlQuery(socket->requestUrl()).queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded);
    if (!publishableKey.isEmpty() && key != publishableKey)
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Invalid API key"));
}

// A client that does not take what it is sent, as a server closes a slow consumer: nothing more
// is written, and the socket is cut (a close frame would wait behind what it has not read) once
// whoever is sending has finished walking the connections.
void LocalRealtimeServer::Private::overflow(Connection &connection)
{
    // The flag makes send drop every later frame and makes deliverChange skip this connection.
    connection.overflowing = true;
    // A reset, not a close: what waits in the system's buffers goes too, and the client learns at once.
    if (connection.tcp) {
        // Linger on with a zero timeout makes the socket close with a TCP reset instead of
        // draining its buffers.
        const linger reset{1, 0};
        ::setsockopt(int(connection.tcp->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    qWarning().noquote() << "localbackend: realtime connection" << connection.id << "left more than" << kMaxUnsentBytes
                         << "bytes unread and is closed";
    // The drop waits for the event loop, so a caller still iterating connections keeps valid
    // references.
    QTimer::singleShot(0, q, [this, id = connection.id] { q->dropConnection(id); });
}

void LocalRealtimeServer::Private::closed(int connectionId)
{
    auto it = connections.find(connectionId);
    if (it == connections.end())
        return;
    // Leaving first, so the others' diffs no longer reach this socket.
    QStringList topics;
    for (const auto &[topic, subscription] : it->second.subscriptions)
        topics.append(topic);
    for (const auto &topic : topics)
        leave(it->second, topic, false);
    // The connection is erased only after every topic is left, because leave takes the Connection
    // by reference.
    connections.erase(it);
    emit q->connectionClosed(connectionId);
}

void LocalRealtimeServer::Private::received(int connectionId, const QString &text)
{
    auto it = connections.find(connectionId);
    if (it == connections.end())
        return;
    // Text that is not a JSON array of exactly five elements is ignored without a reply and is not
    // recorded.
    const auto document = QJsonDocument::fromJson(text.toUtf8());
    const auto array = document.array();
    if (!document.isArray() || array.size() != 5)
        return;
    RealtimeFrame frame;
    frame.connection = connectionId;
    frame.joinRef = refText(array.at(0));
    frame.ref = refText(array.at(1));
    // A topic or event that is not a string reads as empty.
    frame.topic = array.at(2).toString();
    frame.event = array.at(3).toString();
    frame.payload = array.at(4).toObject();
    if (recording)
        frames.append(frame);
    emit q->frameReceived(frame);
    // A test slot may have dropped the connection.
    it = connections.find(connectionId);
    if (it == connections.end())
        return;
    auto &connection = it->second;

    if (frame.topic == QStringLiteral("phoenix")) {
        // Heartbeats bypass sendReply, so the reply delay and the swallow setting never hold them
        // back.
        if (frame.event == QStringLiteral("heartbeat") && answerHeartbeats)
            send(connection, encode(QString(), frame.ref, frame.topic, QStringLiteral("phx_reply"), okReply()));
        return;
    }
    if (frame.event == QStringLiteral("phx_join")) {
        join(connection, frame);
        return;
    }
    auto sub = connection.subscriptions.find(frame.topic);
    if (sub == connection.subscriptions.end()) {
        // Any event other than a join on a topic this socket has not joined gets an error reply.
        sendReply(connectionId, encode(frame.joinRef, frame.ref, frame.topic, QStringLiteral("phx_reply"),
                                       errorReply(QStringLiteral("unmatched topic"))));
        return;
    }
    auto &subscription = sub->second;
    if (frame.event == QStringLiteral("phx_leave")) {
        // The join ref is copied before leave erases the subscription; the phx_close goes out
        // after the ok reply and carries it as both refs.
        const auto joinRef = subscription.joinRef;
        leave(connection, frame.topic, false);
        sendReply(connectionId, encode(frame.joinRef, frame.ref, frame.topic, QStringLiteral("phx_reply"), okReply()),
                  {encode(joinRef, joinRef, frame.topic, QStringLiteral("phx_close"), {})});
    } else if (frame.event == QStringLiteral("access_token")) {
        // Replaces the token that deliverChange asks the change filter about; no reply is sent.
        subscription.accessToken = frame.payload.value(QStringLiteral("access_token")).toString();
    } else if (frame.event == QStringLiteral("presence")) {
        const auto kind = frame.payload.value(QStringLiteral("event")).toString();
        const auto reply = [&](const QJsonObject &body) {
            sendReply(connectionId, encode(frame.joinRef, frame.ref, frame.topic, QStringLiteral("phx_reply"), body));
        };
        if (kind == QStringLiteral("track")) {
            const auto payload = frame.payload.value(QStringLiteral("payload"));
            if (!payload.isObject()) {
                reply(errorReply(QStringLiteral("Presence track payload must be a map")));
                return;
            }
            // The ok reply is queued before the diff is broadcast, but with a reply delay the
            // diff, sent directly, arrives first.
            reply(okReply());
            track(connection, subscription, payload.toObject());
        } else if (kind == QStringLiteral("untrack")) {
            reply(okReply());
            untrack(subscription);
        } else {
            reply(errorReply(QStringLiteral("unknown presence event")));
        }
    }
}

void LocalRealtimeServer::Private::join(Connection &connection, const RealtimeFrame &frame)
{
    const int connectionId = connection.id;
    const auto topic = frame.topic;
    // Joining a topic again on the same socket replaces the earlier channel.
    if (connection.subscriptions.count(topic)) {
        const auto oldJoinRef = connection.subscriptions[topic].joinRef;
        leave(connection, topic, false);
        send(connection, encode(oldJoinRef, oldJoinRef, topic, QStringLiteral("phx_close"), {}));
    }

    std::optional<QString> refusal;
    // Checks run in this order: the channel limit, then a queued refusal, then the join handler.
    // Because a rejoin has already left, rejoining a topic does not count against the limit.
    if (connection.subscriptions.size() >= size_t(kMaxChannelsPerSocket)) {
        refusal = QStringLiteral("ChannelRateLimitReached: Too many channels");
    } else if (refuseCount > 0) {
        --refuseCount;
        refusal = refuseReason;
    } else if (joinHandler) {
        refusal = joinHandler(topic, frame.payload);
    }
    // The topic check overrides any earlier outcome, so "realtime:" alone or "room" is refused
    // even after a queued refusal was used up.
    if (!topic.startsWith(QStringLiteral("realtime:")) || topic.size() <= int(qstrlen("realtime:")))
        refusal = QStringLiteral("TopicNameRequired: You must provide a topic name");
    if (refusal) {
        sendReply(connectionId, encode(frame.ref, frame.ref, topic, QStringLiteral("phx_reply"), errorReply(*refusal)));
        return;
    }

    const auto config = frame.payload.value(QStringLiteral("config")).toObject();
    const auto presence = config.value(QStringLiteral("presence")).toObject();
    Subscription subscription;
    subscription.topic = topic;
    subscription.topicJson = jsonString(topic);
    subscription.joinRef = frame.ref;
    subscription.presenceKey = presence.value(QStringLiteral("key")).toString();
    // Without a client key the presence key is a random UUID, so that subscription's metas appear
    // under a key of their own.
    if (subscription.presenceKey.isEmpty())
        subscription.presenceKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    subscription.presenceEnabled = flag(presence.value(QStringLiteral("enabled")));
    subscription.accessToken = frame.payload.value(QStringLiteral("access_token")).toString();

    QJsonArray granted;
    for (const auto &entry : config.value(QStringLiteral("postgres_changes")).toArray()) {
        const auto object = entry.toObject();
        Binding binding;
        binding.id = nextBindingId++;
        // A missing event defaults to "*" and a missing schema to public; a missing table stays
        // empty and then matches no table but an empty one.
        binding.event = object.value(QStringLiteral("event")).toString(QStringLiteral("*"));
        binding.schema = object.value(QStringLiteral("schema")).toString(QStringLiteral("public"));
        binding.table = object.value(QStringLiteral("table")).toString();
        binding.filter = object.value(QStringLiteral("filter")).toString();
        subscription.bindings.append(binding);
        QJsonObject echoed{{QStringLiteral("id"), binding.id},
                           {QStringLiteral("event"), binding.event},
                           {QStringLiteral("schema"), binding.schema},
                           {QStringLiteral("table"), binding.table}};
        if (!binding.filter.isEmpty())
            echoed.insert(QStringLiteral("filter"), binding.filter);
        granted.append(echoed);
    }

    QStringList after;
    // presence_state is sent after the ok reply, and the system message that confirms the change
    // subscription comes last.
    if (subscription.presenceEnabled)
        after.append(encode(frame.ref, QString(), topic, QStringLiteral("presence_state"), stateOf(topic)));
    if (!subscription.bindings.isEmpty()) {
        const QJsonObject system{{QStringLiteral("extension"), QStringLiteral("postgres_changes")},
                                 {QStringLiteral("status"), QStringLiteral("ok")},
                                 {QStringLiteral("message"), QStringLiteral("Subscribed to PostgreSQL")},
                                 {QStringLiteral("channel"), topic.mid(int(qstrlen("realtime:")))}};
        after.append(encode(frame.ref, QString(), topic, QStringLiteral("system"), system));
    }
    // The subscription is stored at once, so changes and presence diffs can reach it before a
    // delayed ok reply does.
    connection.subscriptions[topic] = subscription;
    sendReply(connectionId,
              encode(frame.ref, frame.ref, topic, QStringLiteral("phx_reply"),
                     okReply({{QStringLiteral("postgres_changes"), granted}})),
              after);
}

void LocalRealtimeServer::Private::leave(Connection &connection, const QString &topic, bool sendClose)
{
    auto it = connection.subscriptions.find(topic);
    if (it == connection.subscriptions.end())
        return;
    const auto joinRef = it->second.joinRef;
    // The fields are copied before erasing. The presence leave is broadcast after the erase, so
    // the leaving connection does not receive its own leave.
    std::optional<Meta> gone = it->second.meta;
    const auto key = it->second.presenceKey;
    connection.subscriptions.erase(it);
    if (gone) {
        QJsonObject meta = gone->payload;
        meta.insert(QStringLiteral("phx_ref"), gone->ref);
        broadcastDiff(topic, {}, {{key, QJsonObject{{QStringLiteral("metas"), QJsonArray{meta}}}}});
    }
    if (sendClose)
        send(connection, encode(joinRef, joinRef, topic, QStringLiteral("phx_close"), {}));
}

void LocalRealtimeServer::Private::track(Connection &connection, Subscription &subscription, const QJsonObject &payload)
{
    Q_UNUSED(connection);
    // Tracking turns presence on for this subscription, so the tracker also receives diffs.
    subscription.presenceEnabled = true;
    // Tracking the same payload again changes nothing and issues no new ref.
    if (subscription.meta && subscription.meta->payload == payload)
        return;
    QJsonObject leaves;
    QJsonObject newMeta = payload;
    // Refs are F followed by twelve zero-padded digits, so the first one is F000000000001.
    const auto ref = QStringLiteral("F%1").arg(nextPresenceRef++, 12, 10, QLatin1Char('0'));
    newMeta.insert(QStringLiteral("phx_ref"), ref);
    // A retrack lists the old meta under leaves and points to it through phx_ref_prev in the new
    // meta.
    if (subscription.meta) {
        QJsonObject oldMeta = subscription.meta->payload;
        oldMeta.insert(QStringLiteral("phx_ref"), subscription.meta->ref);
        leaves.insert(subscription.presenceKey, QJsonObject{{QStringLiteral("metas"), QJsonArray{oldMeta}}});
        newMeta.insert(QStringLiteral("phx_ref_prev"), subscription.meta->ref);
    }
    subscription.meta = Meta{ref, payload};
    const QJsonObject joins{{subscription.presenceKey, QJsonObject{{QStringLiteral("metas"), QJsonArray{newMeta}}}}};
    broadcastDiff(subscription.topic, joins, leaves);
}

void LocalRealtimeServer::Private::untrack(Subscription &subscription)
{
    // Without a tracked meta there is nothing to report and no diff is sent.
    if (!subscription.meta)
        return;
    QJsonObject meta = subscription.meta->payload;
    meta.insert(QStringLiteral("phx_ref"), subscription.meta->ref);
    subscription.meta.reset();
    broadcastDiff(subscription.topic, {},
                  {{subscription.presenceKey, QJsonObject{{QStringLiteral("metas"), QJsonArray{meta}}}}});
}

void LocalRealtimeServer::Private::broadcastDiff(const QString &topic, const QJsonObject &joins, const QJsonObject &leaves)
{
    const auto frame = encode(QString(), QString(), topic, QStringLiteral("presence_diff"),
                              {{QStringLiteral("joins"), joins}, {QStringLiteral("leaves"), leaves}});
    // The sender gets the diff too when presence is enabled on its subscription.
    for (auto &[id, connection] : connections) {
        const auto it = connection.subscriptions.find(topic);
        if (it != connection.subscriptions.end() && it->second.presenceEnabled)
            send(connection, frame);
    }
}

QJsonObject LocalRealtimeServer::Private::stateOf(const QString &topic) const
{
    // Metas are grouped by presence key, so two connections sharing a key appear as two metas
    // under that key.
    QHash<QString, QJsonArray> metas;
    for (const auto &[id, connection] : connections) {
        const auto it = connection.subscriptions.find(topic);
        if (it == connection.subscriptions.end() || !it->second.meta)
            continue;
        QJsonObject meta = it->second.meta->payload;
        meta.insert(QStringLiteral("phx_ref"), it->second.meta->ref);
        metas[it->second.presenceKey].append(meta);
    }
    QJsonObject state;
    for (auto it = metas.cbegin(); it != metas.cend(); ++it)
        state.insert(it.key(), QJsonObject{{QStringLiteral("metas"), it.value()}});
    return state;
}

void LocalRealtimeServer::sendToTopic(const QString &topic, const QString &event, const QJsonObject &payload,
                                      JoinRef joinRef)
{
    for (auto &[id, connection] : d->connections) {
        const auto it = connection.subscriptions.find(topic);
        if (it == connection.subscriptions.end())
            continue;
        // Current uses the subscription's own join ref and Stale uses "0"; any other choice leaves
        // the join ref null.
        QString ref;
        if (joinRef == JoinRef::Current)
            ref = it->second.joinRef;
        else if (joinRef == JoinRef::Stale)
            ref = QStringLiteral("0");
        d->send(connection, encode(ref, QString(), topic, event, payload));
    }
}

void LocalRealtimeServer::deliverChange(const QString &schema, const QString &table, const QString &type,
                                        const QJsonObject &record, const QJsonObject &oldRecord)
{
    // UPDATE carries both rows, INSERT only the new one and DELETE only the old one.
    const bool hasRecord = type != QStringLiteral("DELETE");
    const bool hasOld = type != QStringLiteral("INSERT");
    // The change is encoded once, when the first subscriber hears of it, and again only for a
    // subscriber who hears a narrower old row; whether a subscriber may hear of it at all, and
    // what old row they hear, is asked once per access token.
    QJsonObject data;
    QString encoded;
    const auto encode = [&](const std::optional<QJsonObject> &shapedOld) {
        if (data.isEmpty()) {
            QJsonArray columns;
            // The columns list describes the new row, or the old row for a DELETE.
            const auto &shape = hasRecord ? record : oldRecord;
            for (auto it = shape.begin(); it != shape.end(); ++it)
                columns.append(
                    QJsonObject{{QStringLiteral("name"), it.key()}, {QStringLiteral("type"), columnType(it.value())}});
            data = QJsonObject{{QStringLiteral("schema"), schema},
                               {QStringLiteral("table"), table},
                               {QStringLiteral("commit_timestamp"),
                                QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))},
                               {QStringLiteral("type"), type},
                               {QStringLiteral("columns"), columns},
                               {QStringLiteral("errors"), QJsonValue::Null}};
            if (hasRecord)
                data.insert(QStringLiteral("record"), record);
            if (hasOld)
                data.insert(QStringLiteral("old_record"), oldRecord);
        }
        // With no shaper, or when the shaped row equals the full old row, the shared encoding is
        // reused and is built at most once.
        if (!shapedOld || *shapedOld == oldRecord) {
            if (encoded.isEmpty())
                encoded = QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
            return encoded;
        }
        QJsonObject narrower = data;
        narrower.insert(QStringLiteral("old_record"), *shapedOld);
        return QString::fromUtf8(QJsonDocument(narrower).toJson(QJsonDocument::Compact));
    };
    QHash<QString, std::optional<QString>> heardBy; // access token → the data it hears, none: nothing

    for (auto &[id, connection] : d->connections) {
        if (connection.overflowing)
            continue;
        for (auto &[topic, subscription] : connection.subscriptions) {
            QStringList ids;
            for (const auto &binding : subscription.bindings) {
                // Event names compare without regard to case, so a binding for "insert" matches
                // "INSERT".
                if (binding.event != QStringLiteral("*") && binding.event.compare(type, Qt::CaseInsensitive) != 0)
                    continue;
                if (binding.schema != schema && binding.schema != QStringLiteral("*"))
                    continue;
                if (binding.table != table && binding.table != QStringLiteral("*"))
                    continue;
                // As on the hosted service, a filtered subscription never sees deletes.
                if (!binding.filter.isEmpty() && (!hasRecord || !realtimeFilterMatches(binding.filter, record)))
                    continue;
                ids.append(QString::number(binding.id));
            }
            if (ids.isEmpty())
                continue;
            // A token is decided once for the whole change, so connections sharing a token get the
            // same data without calling the filter or shaper again.
            auto heard = heardBy.find(subscription.accessToken);
            if (heard == heardBy.end()) {
                std::optional<QString> text;
                // As the table's read rule lets this subscriber read the row, or not at all.
                if (!d->changeFilter
                    || d->changeFilter(subscription.accessToken, table, hasRecord ? record : oldRecord)) {
                    // The shaper is asked only when the change has an old row.
                    text = encode(hasOld && d->oldRecordShaper
                                      ? std::optional(d->oldRecordShaper(subscription.accessToken, table, oldRecord))
                                      : std::nullopt);
                }
                heard = heardBy.insert(subscription.accessToken, text);
            }
            if (!*heard)
                continue;
            // An earlier send in this loop may have tipped the connection into overflow, so its
            // remaining subscriptions are skipped.
            if (connection.overflowing)
                break;
            // The frame is assembled by hand around the encoded data, for example
            // [null,null,"realtime:room","postgres_changes",{"ids":[30000000],"data":{...}}],
            // which is why the topic is kept pre-escaped.
            d->send(connection,
                    QStringLiteral("[null,null,") + subscription.topicJson
                        + QStringLiteral(",\"postgres_changes\",{\"ids\":[") + ids.join(QLatin1Char(','))
                        + QStringLiteral("],\"data\":") + **heard + QStringLiteral("}]"));
        }
    }
}

} // namespace kestro::localbackend
