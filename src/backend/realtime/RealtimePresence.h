#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace kestro::backend {

// Metas of one presence key, each a JSON object carrying the tracked payload plus the server's
// "phx_ref" (the meta's identity) and, after an update, "phx_ref_prev".
using PresenceMetas = QList<QJsonObject>;
using PresenceMap = QHash<QString, PresenceMetas>;

// What changed in one step: metas that appeared and metas that went, keyed by presence key.
struct PresenceDiff {
    PresenceMap joins;
    PresenceMap leaves;
    bool isEmpty() const { return joins.isEmpty() && leaves.isEmpty(); }
};

// The merged presence state of one channel: a snapshot (presence_state) followed by diffs
// (presence_diff). Diffs that arrive before the snapshot of the current join are held back and
// applied after it; a new snapshot is compared with the state it replaces, so peers that left
// while this client was away come out as leaves instead of lingering.
class RealtimePresence {
public:
    struct Event {
        enum class Kind { Join, Leave };
        Kind kind;
        QString key;
        PresenceMetas current;   // join: the metas before; leave: the metas that remain
        PresenceMetas changed;   // join: the new metas; leave: the metas that left
    };
    struct Update {
        QList<Event> events;
        QList<PresenceDiff> diffs;   // each applied diff, in order (empty ones left out)
        bool synced = false;         // the state is complete and consistent now
    };

    // A new join: diffs are held back until that join's snapshot arrives.
    void beginJoin();
    // Forgets everything without events (after leaving the channel).
    void clear();

    Update applyState(const QJsonObject &state);
    Update applyDiff(const QJsonObject &diff);

    const PresenceMap &state() const { return m_state; }
    bool awaitingState() const { return m_awaitingState; }

    static PresenceMap parseMap(const QJsonObject &object);

private:
    void apply(const PresenceDiff &diff, Update &update);

    PresenceMap m_state;
    QList<PresenceDiff> m_pending;
    bool m_awaitingState = true;
};

} // namespace kestro::backend
