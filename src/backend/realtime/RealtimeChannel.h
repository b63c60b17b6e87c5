#pragma once

#include "backend/realtime/RealtimePresence.h"
#include "base/Cancellation.h"
#include "base/Lifetime.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace kestro::backend {

class RealtimeClient;
struct RealtimeMessage;

// One database-change subscription of a channel. `event` is "*", "INSERT", "UPDATE" or "DELETE";
// `filter` is empty or "column=op.value" (e.g. "profile_id=eq.7").
struct PostgresChangesFilter {
    QString event = QStringLiteral("*");
    QString schema = QStringLiteral("public");
    QString table;
    QString filter;
    bool operator==(const PostgresChangesFilter &) const = default;
};

struct RealtimeChannelConfig {
    bool broadcastSelf = false;
    bool broadcastAck = false;
    // This client's presence key (e.g. a device id); empty lets the server pick one.
    QString presenceKey;
    // Ask for presence even without a key (it is on anyway once a key is set or track() is used).
    bool presenceEnabled = false;
    QList<PostgresChangesFilter> postgresChanges;
    bool isPrivate = false;
};

// One row change as the server delivered it; the owner decodes the JSON values.
struct PostgresChange {
    QString type;              // "INSERT", "UPDATE" or "DELETE"
    QString schema;
    QString table;
    QJsonObject record;        // the new row (INSERT, UPDATE)
    QJsonObject oldRecord;     // the old row or its key columns (UPDATE, DELETE)
    QJsonValue commitTimestamp;
    QJsonValue errors;         // null, or an array of texts
};

enum class PushStatus { Ok, Error, TimedOut, Queued };

// A realtime channel, created by RealtimeClient::channel() and owned by the client.
// After a dropped socket it rejoins and tracks its presence again on its own.
class RealtimeChannel : public QObject {
    Q_OBJECT
public:
    enum class State { Closed, Joining, Joined, Errored, Leaving };
    Q_ENUM(State)

    ~RealtimeChannel() override;

    QString name() const { return m_name; }
    QString topic() const { return m_topic; }
    State state() const { return m_state; }
    bool isJoined() const { return m_state == State::Joined; }
    const RealtimeChannelConfig &config() const { return m_config; }

    // Adds a change subscription; takes effect with the next join.
    void onPostgresChanges(PostgresChangesFilter filter);

    // Returns once the channel is joined. Each attempt waits the client's timeout for the reply;
    // after the configured number of failed attempts it throws RealtimeError.
    QCoro::Task<void> subscribe(CancellationToken token = {});
    // Leaves the channel (waits for the reply or the timeout); it stops rejoining.
    QCoro::Task<void> unsubscribe();

    // Announces `payload` under the channel's presence key; kept and sent again after every
    // rejoin. Before the channel is joined it is only kept (Queued).
    QCoro::Task<PushStatus> track(QJsonObject payload);
    QCoro::Task<PushStatus> untrack();
    std::optional<QJsonObject> trackedPayload() const { return m_tracked; }

    // Key → metas, as merged from presence_state and presence_diff.
    const PresenceMap &presenceState() const { return m_presence.state(); }

signals:
    void stateChanged(kestro::backend::RealtimeChannel::State state);
    // key, metas before, metas that joined
    void presenceJoin(const QString &key, const kestro::backend::PresenceMetas &current,
                      const kestro::backend::PresenceMetas &joined);
    // key, metas that remain, metas that left
    void presenceLeave(const QString &key, const kestro::backend::PresenceMetas &remaining,
                       const kestro::backend::PresenceMetas &left);
    void presenceSync();
    // Every applied change of the presence state, including the one a fresh snapshot implies.
    void presenceChanged(const kestro::backend::PresenceDiff &diff);
    void postgresChange(const kestro::backend::PostgresChange &change);
    void systemMessage(const QJsonObject &payload);

private:
    friend class RealtimeClient;
    struct Pending;
    struct Waiter;

    RealtimeChannel(RealtimeClient *client, QString name, RealtimeChannelConfig config);

    // From the client.
    void handleMessage(const RealtimeMessage &message);
    void socketOpened();
    void socketClosed();
    void pushAccessToken(const QString &token);
    void detachFromClient();

    void setState(State state);
    void startJoinCycle(bool bounded);
    void startAttempt();
    void sendJoin();
    void joinSucceeded(const QJsonObject &response);
    void attemptFailed(const QString &reason);
    void failJoin(const QString &reason, bool leave);
    void resolveWaiters(std::exception_ptr error);
    std::shared_ptr<Pending> sendTrack();
    void dropJoinPending();
    std::shared_ptr<Pending> push(const QString &event, const QJsonObject &payload);
    QJsonObject joinPayload(const QString &accessToken) const;
    bool presenceWanted() const;
    void emitPresence(const RealtimePresence::Update &update);
    void deliverChange(const QJsonObject &payload);

    static QCoro::Task<PushStatus> awaitPending(std::shared_ptr<Pending> pending);
    static QCoro::Task<void> awaitWaiter(std::shared_ptr<Waiter> waiter, CancellationToken token);

    QPointer<RealtimeClient> m_client;
    QString m_name;
    QString m_topic;
    RealtimeChannelConfig m_config;
    State m_state = State::Closed;

    QString m_joinRef;
    QString m_joinToken;
    bool m_wantJoined = false;
    bool m_boundedCycle = false;
    bool m_sendJoinOnOpen = false;
    int m_attempt = 0;
    QTimer m_attemptTimer;
    QTimer m_retryTimer;
    QList<std::shared_ptr<Pending>> m_pending;
    std::shared_ptr<Pending> m_joinPending;
    QList<std::shared_ptr<Waiter>> m_waiters;
    QList<qint64> m_bindingIds;

    std::optional<QJsonObject> m_tracked;
    RealtimePresence m_presence;
    Lifetime m_lifetime;
};

} // namespace kestro::backend

Q_DECLARE_METATYPE(kestro::backend::PostgresChange)
Q_DECLARE_METATYPE(kestro::backend::PresenceDiff)
