#pragma once

// The realtime side of the local backend: a Phoenix v2 WebSocket endpoint with channels,
// presence and database-change delivery, plus the knobs tests need to misbehave on purpose.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace kestro::localbackend {

// One frame a client sent, for assertions.
struct RealtimeFrame {
    int connection = 0;       // 1, 2, … in the order sockets were opened
    QString joinRef;          // null for JSON null
    QString ref;
    QString topic;
    QString event;
    QJsonObject payload;
};

class LocalRealtimeServer : public QObject {
    Q_OBJECT
public:
    explicit LocalRealtimeServer(QObject *parent = nullptr);
    ~LocalRealtimeServer() override;

    // Standalone use: listens on 127.0.0.1 itself (port 0 = any free port).
    bool listen(quint16 port = 0);
    // "http://127.0.0.1:<port>" while listening standalone; clients derive the ws:// URL from it.
    QUrl baseUrl() const;
    // A WebSocket upgrade handed over by the HTTP server before any byte of it was read.
    void handleConnection(QTcpSocket *socket);

    // When set, sockets whose "apikey" query value differs are closed right after the handshake.
    void setPublishableKey(const QString &key);

    // Decides each join: an error reason refuses it, none accepts it.
    using JoinHandler = std::function<std::optional<QString>(const QString &topic, const QJsonObject &payload)>;
    void setJoinHandler(JoinHandler handler);
    // Decides which subscribers hear of a row change: called with the subscriber's access token
    // (as joined or last sent), the table and the row (the old row for a delete). None: everyone.
    using ChangeFilter = std::function<bool(const QString &accessToken, const QString &table, const QJsonObject &row)>;
    void setChangeFilter(ChangeFilter filter);
    // What a subscriber hears of the row before an update or a delete ("old_record"): called with
    // the subscriber's access token, the table and the old row. None: the whole old row.
    using OldRecordShaper = std::function<QJsonObject(const QString &accessToken, const QString &table, const QJsonObject &oldRecord)>;
    void setOldRecordShaper(OldRecordShaper shaper);
    // Keeps every frame clients send for frames() (default). A long-running backend turns it
    // off: a frame is then forgotten once it is handled.
    void setRecordingFrames(bool record);
    // The largest message a client may send; a larger one closes its socket with 1009.
    static constexpr quint64 kMaxMessageBytes = 1024 * 1024;
    // Channels one socket may have joined at once; a join beyond is refused
    // ("ChannelRateLimitReached"), as the hosted service refuses it.
    static constexpr int kMaxChannelsPerSocket = 100;
    // What may wait unsent on one socket: a client that falls this far behind is sent nothing
    // more and its socket is closed, so it can neither grow the server's memory nor hold up
    // everyone else's changes.
    static constexpr qint64 kMaxUnsentBytes = 4 * 1024 * 1024;
    // The next `count` joins are refused with `reason`.
    void refuseJoins(int count, const QString &reason = QStringLiteral("Unauthorized: You do not have permissions to read from this Channel topic"));
    void setAnswerHeartbeats(bool answer);
    // Replies to channel pushes (joins, leaves, presence) go out only after this long.
    void setReplyDelay(int milliseconds);
    // Replies to channel pushes are not sent at all.
    void setSwallowReplies(bool swallow);
    // Cuts every socket without a close handshake, as a network failure would.
    void dropAllConnections();
    void dropConnection(int connection);

    // Sends a server frame to every channel joined on `topic`, e.g. "phx_error" or "system".
    // It carries the channel's current join ref, none, or one from an earlier join.
    enum class JoinRef { Current, None, Stale };
    void sendToTopic(const QString &topic, const QString &event, const QJsonObject &payload,
                     JoinRef joinRef = JoinRef::Current);

    // A row change; delivered to every channel whose postgres_changes match it. Connect
    // LocalTables::changed here.
    void deliverChange(const QString &schema, const QString &table, const QString &type,
                       const QJsonObject &record, const QJsonObject &oldRecord);

    QList<RealtimeFrame> frames() const;
    QList<RealtimeFrame> frames(const QString &event) const;
    void clearFrames();
    int openConnections() const;
    int connectionsOpened() const;            // including ones that are closed now
    QList<QUrl> connectionUrls() const;       // the request URL of every socket, in order
    // The presence state of a topic as presence_state would carry it.
    QJsonObject presenceState(const QString &topic) const;
    // Joined channels on `topic` across all sockets.
    int subscriberCount(const QString &topic) const;

signals:
    void frameReceived(const kestro::localbackend::RealtimeFrame &frame);
    void connectionOpened(int connection);
    void connectionClosed(int connection);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Whether a postgres_changes filter ("column=op.value") matches a row. Only the documented
// operators are known: eq, neq, lt, lte, gt, gte, in.
bool realtimeFilterMatches(const QString &filter, const QJsonObject &row);

} // namespace kestro::localbackend
