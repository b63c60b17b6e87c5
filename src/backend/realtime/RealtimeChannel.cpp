/*
 * Runs one realtime channel's protocol over its client's socket: joining, leaving, presence
 * tracking and delivery of database changes. subscribe starts a join cycle. startAttempt sends
 * phx_join at once or when the socket opens, the attempt and retry timers drive retries with
 * backoff, and the reply ends in joinSucceeded or attemptFailed. Every push that expects a reply
 * is a Pending kept in m_pending until handleMessage matches its ref. subscribe callers wait on
 * Waiters that resolveWaiters finishes. handleMessage, socketOpened, socketClosed, pushAccessToken
 * and detachFromClient are the entry points for socket and session events.
 */
#include "backend/realtime/RealtimeChannel.h"

#include "backend/realtime/RealtimeClient.h"
#include "backend/realtime/RealtimeError.h"
#include "backend/realtime/RealtimeMessage.h"
#include "base/Backoff.h"
#include "base/Errors.h"

#include <QCoroTimer>
#include <QJsonArray>

#include <algorithm>
#include <climits>

namespace kestro::backend {

namespace {
const QString kPhxJoin = QStringLiteral("phx_join");
const QString kPhxLeave = QStringLiteral("phx_leave");
const QString kPhxReply = QStringLiteral("phx_reply");
const QString kPhxClose = QStringLiteral("phx_close");
const QString kPhxError = QStringLiteral("phx_error");

// Returns the first non-empty string among reason, message and error, or the fallback if there is
// none. For example, {"reason":"","message":"denied"} gives "denied".
QString reasonOf(const QJsonObject &response, const QString &fallback)
{
    for (const auto &key : {QStringLiteral("reason"), QStringLiteral("message"), QStringLiteral("error")}) {
        const auto value = response.value(key);
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    return fallback;
}
} // namespace

// A push that expects a phx_reply. The timer both times the push out and, restarted at zero
// once the reply is in, wakes a coroutine awaiting it on the next turn of the event loop (never
// inside the frame handler).
struct RealtimeChannel::Pending {
    QString ref;
    // Set once; a second resolve, such as a timeout after the reply or a reply after the timeout,
    // is ignored.
    bool resolved = false;
    PushStatus status = PushStatus::TimedOut;
    QJsonObject response;
    std::function<void(PushStatus, const QJsonObject &)> callback;
    QTimer timer;

    explicit Pending(std::chrono::milliseconds timeout)
    {
        timer.setSingleShot(true);
        // The timer is a member, so it can no longer fire into this Pending once the Pending is
        // destroyed.
        QObject::connect(&timer, &QTimer::timeout, [this] { resolve(PushStatus::TimedOut, {}); });
        timer.start(timeout);
    }

    void resolve(PushStatus result, const QJsonObject &reply)
    {
        if (resolved)
            return;
        resolved = true;
        status = result;
        response = reply;
        // Restarting at zero keeps the timer active until the next event-loop turn, and
        // awaitPending waits on exactly that.
        timer.start(0);
        // The callback is taken out before it runs, so it fires at most once even if it resolves
        // this Pending again.
        if (auto handler = std::exchange(callback, nullptr))
            handler(result, reply);
    }
};

// What subscribe() waits on; woken the same way as Pending.
struct RealtimeChannel::Waiter {
    bool done = false;
    std::exception_ptr error;
    QTimer timer;

    Waiter()
    {
        timer.setSingleShot(true);
        // The long single shot keeps the timer active until finish restarts it at zero.
        timer.start(INT_MAX);
    }

    void finish(std::exception_ptr failure)
    {
        // Only the first outcome counts; for example, a cancellation after the join succeeded
        // changes nothing.
        if (done)
            return;
        done = true;
        error = std::move(failure);
        timer.start(0);
    }
};

RealtimeChannel::RealtimeChannel(RealtimeClient *client, QString name, RealtimeChannelConfig config)
    : QObject(client)
    , m_client(client)
    , m_name(std::move(name))
    , m_topic(QStringLiteral("realtime:") + m_name)
    , m_config(std::move(config))
{
    m_attemptTimer.setSingleShot(true);
    // An attempt with no reply within the client's timeoutInterval is treated as failed and goes
    // through attemptFailed's retry rules.
    connect(&m_attemptTimer, &QTimer::timeout, this, [this] { attemptFailed(QStringLiteral("join timed out")); });
    m_retryTimer.setSingleShot(true);
    // The retry timer serves two cases. From Errored it starts a fresh unbounded cycle; from
    // Joining it makes the next attempt of the current cycle. In any other state it does nothing.
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        if (m_state == State::Errored)
            startJoinCycle(false);
        else if (m_state == State::Joining)
            startAttempt();
    });
}

RealtimeChannel::~RealtimeChannel()
{
    // Callbacks are cleared first because they capture this. Pending pushes still wake with
    // TimedOut, and subscribe waiters still wake with CancelledError.
    for (const auto &pending : std::as_const(m_pending)) {
        pending->callback = nullptr;
        pending->resolve(PushStatus::TimedOut, {});
    }
    resolveWaiters(std::make_exception_ptr(CancelledError()));
}

void RealtimeChannel::onPostgresChanges(PostgresChangesFilter filter)
{
    // A filter already in the list is not added again. The list reaches the server only in the
    // next join payload.
    if (!m_config.postgresChanges.contains(filter))
        m_config.postgresChanges.append(std::move(filter));
}

QCoro::Task<void> RealtimeChannel::subscribe(CancellationToken token)
{
    token.throwIfCancelled();
    if (!m_client)
        throw RealtimeError(QStringLiteral("channel was removed from its client"));
    // An already joined channel returns at once without creating a waiter.
    if (m_state == State::Joined)
        co_return;
    auto waiter = std::make_shared<Waiter>();
    m_waiters.append(waiter);
    m_wantJoined = true;
    // A subscribe during a bounded cycle joins that cycle and keeps its attempt count. In every
    // other case it starts a bounded cycle from attempt zero, so the wait can end with an error.
    if (m_state != State::Joining || !m_boundedCycle)
        startJoinCycle(true);
    auto waiting = awaitWaiter(waiter, token);
    co_await m_lifetime(std::move(waiting));
}

QCoro::Task<void> RealtimeChannel::unsubscribe()
{
    // A leave is sent only if the server saw a join: the channel is joined, or it is joining with
    // a join ref set and not waiting for the socket to open.
    const bool joinSent = m_state == State::Joined || (m_state == State::Joining && !m_joinRef.isEmpty() && !m_sendJoinOnOpen);
    m_wantJoined = false;
    m_attemptTimer.stop();
    m_retryTimer.stop();
    m_sendJoinOnOpen = false;
    // The tracked payload is forgotten, so a later subscribe does not track it again.
    m_tracked.reset();
    m_presence.clear();
    resolveWaiters(std::make_exception_ptr(CancelledError()));
    // Without a sent join or a connected socket there is nothing to leave on the server, so the
    // channel closes at once.
    if (!joinSent || !m_client || !m_client->isConnected()) {
        setState(State::Closed);
        co_return;
    }
    setState(State::Leaving);
    auto pending = push(kPhxLeave, {});
    auto waiting = awaitPending(pending);
    co_await m_lifetime(std::move(waiting));
    // The state is checked again because it may have changed while the leave was in flight. For
    // example, socketClosed may already have set Closed, or a new subscribe may have started
    // joining.
    if (m_state == State::Leaving)
        setState(State::Closed);
}

QCoro::Task<PushStatus> RealtimeChannel::track(QJsonObject payload)
{
    // The payload is kept even when it cannot be sent now (Queued), so joinSucceeded sends it
    // after the next join.
    m_tracked = payload;
    if (m_state != State::Joined || !m_client || !m_client->isConnected())
        co_return PushStatus::Queued;
    auto pending = sendTrack();
    auto waiting = awaitPending(pending);
    const auto status = co_await m_lifetime(std::move(waiting));
    co_return status;
}

QCoro::Task<PushStatus> RealtimeChannel::untrack()
{
    m_tracked.reset();
    if (m_state != State::Joined || !m_client || !m_client->isConnected())
        co_return PushStatus::Queued;
    const QJsonObject payload{{QStringLiteral("type"), QStringLiteral("presence")},
                              {QStringLiteral("event"), QStringLiteral("untrack")}};
    auto pending = push(QStringLiteral("presence"), payload);
    auto waiting = awaitPending(pending);
    const auto status = co_await m_lifetime(std::move(waiting));
    co_return status;
}

QCoro::Task<PushStatus> RealtimeChannel::awaitPending(std::shared_ptr<Pending> pending)
{
    // Waits unless the push has already resolved and its zero-delay timer has fired. An unresolved
    // push waits for its reply or its timeout.
    if (!pending->resolved || pending->timer.isActive())
        co_await pending->timer;
    co_return pending->status;
}

QCoro::Task<void> RealtimeChannel::awaitWaiter(std::shared_ptr<Waiter> waiter, CancellationToken token)
{
    // Cancelling the token finishes the waiter with CancelledError; the registration lasts until
    // this coroutine ends.
    auto registration = token.onCancel([waiter] { waiter->finish(std::make_exception_ptr(CancelledError())); });
    if (waiter->timer.isActive())
        co_await waiter->timer;
    if (waiter->error)
        std::rethrow_exception(waiter->error);
}

void RealtimeChannel::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void RealtimeChannel::startJoinCycle(bool bounded)
{
    // Bounded cycles, started by subscribe, give up after maxJoinAttempts. Unbounded ones, rejoins
    // after an error, retry without limit.
    m_boundedCycle = bounded;
    m_attempt = 0;
    m_retryTimer.stop();
    setState(State::Joining);
    startAttempt();
}

void RealtimeChannel::startAttempt()
{
    if (!m_client)
        return;
    ++m_attempt;
    // The attempt timer starts here whether or not the socket is up, so time spent waiting for a
    // connection counts against the attempt.
    m_attemptTimer.start(m_client->options().timeoutInterval);
    if (m_client->isConnected()) {
        sendJoin();
        return;
    }
    // socketOpened sends the join later; a connection is only requested here when
    // connectOnSubscribe is set.
    m_sendJoinOnOpen = true;
    if (m_client->options().connectOnSubscribe)
        m_client->ensureConnected();
}

void RealtimeChannel::sendJoin()
{
    m_sendJoinOnOpen = false;
    const auto ref = m_client->makeRef();
    // The join ref marks this incarnation of the channel; replies and frames with an older ref are
    // ignored.
    m_joinRef = ref;
    // The token sent with the join is recorded so joinSucceeded can tell whether it changed
    // meanwhile.
    m_joinToken = m_client->effectiveToken();
    m_presence.beginJoin();

    // The attempt timer times the join; the push itself only waits for its reply.
    auto pending = std::make_shared<Pending>(std::chrono::milliseconds(INT_MAX));
    pending->ref = ref;
    pending->callback = [this, ref](PushStatus status, const QJsonObject &reply) {
        // Replies to a superseded join, or arriving after the channel left Joining, are ignored.
        if (ref != m_joinRef || m_state != State::Joining)
            return;
        m_joinPending.reset();
        m_attemptTimer.stop();
        const auto response = reply.value(QStringLiteral("response")).toObject();
        if (status == PushStatus::Ok)
            joinSucceeded(response);
        else
            attemptFailed(reasonOf(response, QStringLiteral("join refused")));
    };
    // Any earlier join push is dropped first, so only one join reply is ever awaited.
    dropJoinPending();
    m_joinPending = pending;
    m_pending.append(pending);
    // For a join, the join ref and the message ref are the same value.
    m_client->send({ref, ref, m_topic, kPhxJoin, joinPayload(m_joinToken)});
}

void RealtimeChannel::joinSucceeded(const QJsonObject &response)
{
    // The server answers with one id per requested change subscription, echoing its fields; a
    // different list means changes would be routed to the wrong subscription.
    const auto granted = response.value(QStringLiteral("postgres_changes")).toArray();
    QList<qint64> ids;
    // For example, two requested bindings answered with one entry fail here. Event is compared
    // case-insensitively and the other fields exactly, with a missing filter read as empty.
    bool matches = granted.size() == m_config.postgresChanges.size();
    for (qsizetype i = 0; matches && i < granted.size(); ++i) {
        const auto entry = granted.at(i).toObject();
        const auto &mine = m_config.postgresChanges.at(i);
        matches = entry.value(QStringLiteral("event")).toString().compare(mine.event, Qt::CaseInsensitive) == 0
            && entry.value(QStringLiteral("schema")).toString() == mine.schema
            && entry.value(QStringLiteral("table")).toString() == mine.table
            && entry.value(QStringLiteral("filter")).toString() == mine.filter;
        // Ids are kept in request order, so m_bindingIds[i] belongs to
        // m_config.postgresChanges[i].
        ids.append(entry.value(QStringLiteral("id")).toInteger());
    }
    if (!matches) {
        failJoin(QStringLiteral("mismatch between server and client bindings for postgres changes"), true);
        return;
    }
    m_bindingIds = ids;
    m_attempt = 0;
    setState(State::Joined);
    resolveWaiters(nullptr);
    // Presence tracked before or during the join is sent now.
    if (m_tracked)
        sendTrack();
    const auto token = m_client->effectiveToken();
    // A token that changed during the join is pushed at once, because the join carried the old
    // one.
    if (token != m_joinToken)
        pushAccessToken(token);
}

void RealtimeChannel::attemptFailed(const QString &reason)
{
    m_attemptTimer.stop();
    m_sendJoinOnOpen = false;
    m_joinRef.clear();
    dropJoinPending();
    if (!m_client)
        return;
    const auto &options = m_client->options();
    // With maxJoinAttempts 3, the third failed attempt of a bounded cycle ends it, and values
    // below 1 count as 1. Otherwise the next attempt waits a backoff delay that grows with the
    // attempt number.
    if (m_boundedCycle && m_attempt >= std::max(1, options.maxJoinAttempts)) {
        failJoin(reason, true);
        return;
    }
    m_retryTimer.start(backoffDelay(m_attempt, options.joinRetryBaseDelay, options.joinRetryMaxDelay, options.retryJitter));
}

void RealtimeChannel::failJoin(const QString &reason, bool leave)
{
    // A join that answers late would leave a half-open subscription on the server.
    if (leave && m_client && m_client->isConnected() && m_state == State::Joining) {
        const auto ref = m_client->makeRef();
        m_client->send({ref, ref, m_topic, kPhxLeave, {}});
    }
    m_attemptTimer.stop();
    m_retryTimer.stop();
    // Clearing m_wantJoined keeps socketOpened from rejoining.
    m_wantJoined = false;
    m_joinRef.clear();
    dropJoinPending();
    setState(State::Closed);
    // Waiters receive a RealtimeError with the reason, which awaitWaiter rethrows to subscribe.
    resolveWaiters(std::make_exception_ptr(RealtimeError(reason)));
}

void RealtimeChannel::resolveWaiters(std::exception_ptr error)
{
    // Taking the list out first leaves m_waiters empty for any subscribe that follows.
    const auto waiters = std::exchange(m_waiters, {});
    for (const auto &waiter : waiters)
        waiter->finish(error);
}

std::shared_ptr<RealtimeChannel::Pending> RealtimeChannel::sendTrack()
{
    if (!m_tracked)
        return nullptr;
    const QJsonObject payload{{QStringLiteral("type"), QStringLiteral("presence")},
                              {QStringLiteral("event"), QStringLiteral("track")},
                              {QStringLiteral("payload"), *m_tracked}};
    return push(QStringLiteral("presence"), payload);
}

void RealtimeChannel::dropJoinPending()
{
    // The callback is cleared before resolving, so a dropped join never reaches joinSucceeded or
    // attemptFailed.
    if (auto pending = std::exchange(m_joinPending, nullptr)) {
        pending->callback = nullptr;
        m_pending.removeAll(pending);
        pending->resolve(PushStatus::TimedOut, {});
    }
}

std::shared_ptr<RealtimeChannel::Pending> RealtimeChannel::push(const QString &event, const QJsonObject &payload)
{
    // Without a client the timeout is zero, but the push resolves with Error right below anyway.
    auto pending = std::make_shared<Pending>(m_client ? m_client->options().timeoutInterval
                                                      : std::chrono::milliseconds(0));
    // Pushes are never queued; without a connected socket they report Error at once.
    if (!m_client || !m_client->isConnected()) {
        pending->resolve(PushStatus::Error, {});
        return pending;
    }
    pending->ref = m_client->makeRef();
    m_pending.append(pending);
    // Drop it from the list however it ends.
    std::weak_ptr<Pending> weak = pending;
    // The callback holds a weak pointer because the Pending owns this callback; a strong one would
    // keep the Pending alive through itself.
    pending->callback = [this, weak](PushStatus, const QJsonObject &) {
        if (auto done = weak.lock())
            m_pending.removeAll(done);
    };
    // Each push carries the current join ref, which ties it to this join on the server.
    m_client->send({m_joinRef, pending->ref, m_topic, event, payload});
    return pending;
}

QJsonObject RealtimeChannel::joinPayload(const QString &accessToken) const
{
    QJsonArray changes;
    for (const auto &binding : m_config.postgresChanges) {
        QJsonObject entry{{QStringLiteral("event"), binding.event},
                          {QStringLiteral("schema"), binding.schema},
                          {QStringLiteral("table"), binding.table}};
        // An empty filter is left out of the payload. joinSucceeded reads a missing filter as
        // empty, so the binding still matches.
        if (!binding.filter.isEmpty())
            entry.insert(QStringLiteral("filter"), binding.filter);
        changes.append(entry);
    }
    const QJsonObject config{
        {QStringLiteral("broadcast"), QJsonObject{{QStringLiteral("self"), m_config.broadcastSelf},
                                                  {QStringLiteral("ack"), m_config.broadcastAck}}},
        {QStringLiteral("presence"), QJsonObject{{QStringLiteral("key"), m_config.presenceKey},
                                                 {QStringLiteral("enabled"), presenceWanted()}}},
        {QStringLiteral("postgres_changes"), changes},
        {QStringLiteral("private"), m_config.isPrivate},
    };
    return {{QStringLiteral("config"), config}, {QStringLiteral("access_token"), accessToken}};
}

bool RealtimeChannel::presenceWanted() const
{
    // Presence is enabled in the join when it is asked for, when a key is set, or when a payload
    // is tracked.
    return m_config.presenceEnabled || !m_config.presenceKey.isEmpty() || m_tracked.has_value();
}

void RealtimeChannel::handleMessage(const RealtimeMessage &message)
{
    // Replies are matched by ref alone, before the join-ref and state checks, so a leave's reply
    // still resolves while Leaving.
    if (message.event == kPhxReply) {
        for (const auto &pending : std::as_const(m_pending)) {
            if (pending->ref == message.ref) {
                // A copy is held so that removing the entry from m_pending does not destroy it
                // before resolve runs. Returning right after keeps the loop off the changed list.
                auto keep = pending;
                m_pending.removeAll(keep);
                const bool ok = message.payload.value(QStringLiteral("status")).toString() == QStringLiteral("ok");
                keep->resolve(ok ? PushStatus::Ok : PushStatus::Error, message.payload);
                return;
            }
        }
        return;
    }
    // Frames of an earlier incarnation of this channel (before a rejoin) are stale.
    if (!message.joinRef.isNull() && message.joinRef != m_joinRef)
        return;
    if (m_state == State::Closed || m_state == State::Errored)
        return;

    if (message.event == kPhxClose) {
        // While leaving, phx_close and phx_error are ignored and unsubscribe finishes the close
        // itself.
        if (m_state == State::Leaving)
            return;
        m_wantJoined = false;
        m_attemptTimer.stop();
        m_retryTimer.stop();
        setState(State::Closed);
        resolveWaiters(std::make_exception_ptr(RealtimeError(QStringLiteral("channel closed by the server"))));
    } else if (message.event == kPhxError) {
        if (m_state == State::Leaving)
            return;
        m_attemptTimer.stop();
        setState(State::Errored);
        // After a server error, the retry timer fires after a jittered base delay and, from
        // Errored, starts an unbounded rejoin cycle.
        if (m_client)
            m_retryTimer.start(withJitter(m_client->options().joinRetryBaseDelay, m_client->options().retryJitter));
    } else if (message.event == QStringLiteral("presence_state")) {
        emitPresence(m_presence.applyState(message.payload));
    } else if (message.event == QStringLiteral("presence_diff")) {
        emitPresence(m_presence.applyDiff(message.payload));
    } else if (message.event == QStringLiteral("postgres_changes")) {
        deliverChange(message.payload);
    } else if (message.event == QStringLiteral("system")) {
        emit systemMessage(message.payload);
    }
}

void RealtimeChannel::emitPresence(const RealtimePresence::Update &update)
{
    // A slot may delete the channel; the guard stops emitting once that happens.
    QPointer<RealtimeChannel> self(this);
    for (const auto &diff : update.diffs) {
        emit presenceChanged(diff);
        if (!self)
            return;
    }
    for (const auto &event : update.events) {
        if (event.kind == RealtimePresence::Event::Kind::Join)
            emit presenceJoin(event.key, event.current, event.changed);
        else
            emit presenceLeave(event.key, event.current, event.changed);
        if (!self)
            return;
    }
    // presenceSync comes after all diffs and join/leave events of the same update.
    if (update.synced)
        emit presenceSync();
}

void RealtimeChannel::deliverChange(const QJsonObject &payload)
{
    // Changes that arrive while the channel is not joined are dropped.
    if (m_state != State::Joined)
        return;
    const auto data = payload.value(QStringLiteral("data")).toObject();
    const auto type = data.value(QStringLiteral("type")).toString();
    const auto schema = data.value(QStringLiteral("schema")).toString();
    const auto table = data.value(QStringLiteral("table")).toString();
    const auto ids = payload.value(QStringLiteral("ids"));

    bool wanted = false;
    for (qsizetype i = 0; !wanted && i < m_config.postgresChanges.size(); ++i) {
        const auto &binding = m_config.postgresChanges.at(i);
        const bool eventMatches = binding.event == QStringLiteral("*")
            || binding.event.compare(type, Qt::CaseInsensitive) == 0;
        if (!eventMatches)
            continue;
        // When the server sends ids and this binding was granted one, matching is by id. For
        // example, ids [7] with m_bindingIds [5, 7] selects the second binding, provided its event
        // fits. Otherwise schema and table are compared, with * matching any value.
        if (ids.isArray() && i < m_bindingIds.size()) {
            for (const auto &id : ids.toArray()) {
                if (id.toInteger() == m_bindingIds.at(i))
                    wanted = true;
            }
        } else {
            wanted = (binding.schema == schema || binding.schema == QStringLiteral("*"))
                && (binding.table == table || binding.table == QStringLiteral("*"));
        }
    }
    if (!wanted)
        return;

    PostgresChange change;
    change.type = type;
    change.schema = schema;
    change.table = table;
    change.record = data.value(QStringLiteral("record")).toObject();
    change.oldRecord = data.value(QStringLiteral("old_record")).toObject();
    change.commitTimestamp = data.value(QStringLiteral("commit_timestamp"));
    change.errors = data.value(QStringLiteral("errors"));
    emit postgresChange(change);
}

void RealtimeChannel::socketOpened()
{
    // A join waiting for the socket goes out now. An errored channel that is still wanted starts
    // an unbounded rejoin cycle.
    if (m_state == State::Joining && m_sendJoinOnOpen) {
        sendJoin();
    } else if (m_state == State::Errored && m_wantJoined) {
        startJoinCycle(false);
    }
}

void RealtimeChannel::socketClosed()
{
    // Replies to what was in flight will never come.
    m_joinRef.clear();
    dropJoinPending();
    const auto pending = std::exchange(m_pending, {});
    for (const auto &push : pending)
        push->resolve(PushStatus::Error, {});

    // A joined or errored channel that is still wanted waits in Errored for socketOpened to
    // rejoin; otherwise it closes.
    if (m_state == State::Joined || m_state == State::Errored) {
        m_retryTimer.stop();
        setState(m_wantJoined ? State::Errored : State::Closed);
    } else if (m_state == State::Joining) {
        // If a retry is already scheduled, that retry's attempt sends the join. Otherwise the join
        // goes out when the socket reopens, while the attempt timer keeps running.
        if (m_boundedCycle) {
            // subscribe() keeps counting its attempts while the socket is away, so an unreachable
            // server still ends in an error.
            if (!m_retryTimer.isActive())
                m_sendJoinOnOpen = true;
        } else {
            // An unbounded rejoin stops and waits in Errored for the socket to come back.
            m_attemptTimer.stop();
            m_retryTimer.stop();
            setState(State::Errored);
        }
    } else if (m_state == State::Leaving) {
        setState(State::Closed);
    }
}

void RealtimeChannel::pushAccessToken(const QString &token)
{
    m_joinToken = token;
    if (m_state != State::Joined || !m_client || !m_client->isConnected())
        return;
    m_client->send({m_joinRef, m_client->makeRef(), m_topic, QStringLiteral("access_token"),
                    QJsonObject{{QStringLiteral("access_token"), token}}});
}

void RealtimeChannel::detachFromClient()
{
    m_attemptTimer.stop();
    m_retryTimer.stop();
    m_wantJoined = false;
    // With no client, later subscribe calls throw, and attempts and pushes stop.
    m_client = nullptr;
    setState(State::Closed);
    resolveWaiters(std::make_exception_ptr(CancelledError()));
}

} // namespace kestro::backend
