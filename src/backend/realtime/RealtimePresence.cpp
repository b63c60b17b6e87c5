/*
 * Keeps the merged presence state of one channel. applyState compares a full snapshot with the
 * current state and turns the difference into join and leave diffs. applyDiff takes an incremental
 * diff. Both go through apply, which updates m_state and records events, matching metas by their
 * phx_ref. Until the first snapshot after beginJoin or clear, diffs are queued in m_pending and
 * replayed right after that snapshot, so they are never applied to a stale state.
 */
#include "backend/realtime/RealtimePresence.h"

#include <QJsonArray>
#include <QSet>

namespace kestro::backend {

namespace {
QString refOf(const QJsonObject &meta)
{
    return meta.value(QStringLiteral("phx_ref")).toString();
}

QSet<QString> refsOf(const PresenceMetas &metas)
{
    QSet<QString> refs;
    for (const auto &meta : metas)
        refs.insert(refOf(meta));
    return refs;
}

// Keys in a stable order so events come out the same way every time.
QStringList sortedKeys(const PresenceMap &map)
{
    auto keys = map.keys();
    keys.sort();
    return keys;
}
} // namespace

PresenceMap RealtimePresence::parseMap(const QJsonObject &object)
{
    PresenceMap map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const auto metas = it.value().toObject().value(QStringLiteral("metas")).toArray();
        PresenceMetas list;
        for (const auto &meta : metas) {
            if (meta.isObject())
                list.append(meta.toObject());
        }
        // A key with no object metas is dropped, so the map never holds an empty list.
        if (!list.isEmpty())
            map.insert(it.key(), list);
    }
    return map;
}

void RealtimePresence::beginJoin()
{
    // Unlike clear, this keeps m_state, so the next snapshot can be compared with it and report
    // who left meanwhile.
    m_pending.clear();
    m_awaitingState = true;
}

void RealtimePresence::clear()
{
    m_state.clear();
    m_pending.clear();
    m_awaitingState = true;
}

RealtimePresence::Update RealtimePresence::applyState(const QJsonObject &stateObject)
{
    const auto incoming = parseMap(stateObject);
    PresenceDiff diff;
    // Keys missing from the snapshot leave with all their metas.
    for (auto it = m_state.cbegin(); it != m_state.cend(); ++it) {
        if (!incoming.contains(it.key()))
            diff.leaves.insert(it.key(), it.value());
    }
    for (auto it = incoming.cbegin(); it != incoming.cend(); ++it) {
        const auto existing = m_state.constFind(it.key());
        if (existing == m_state.cend()) {
            diff.joins.insert(it.key(), it.value());
            continue;
        }
        // For a key in both maps, only metas with a new phx_ref join and only those no longer
        // present leave. For example, old refs {a,b} and new refs {b,c} give a join of c and a
        // leave of a.
        const auto oldRefs = refsOf(*existing);
        const auto newRefs = refsOf(it.value());
        PresenceMetas joined;
        PresenceMetas left;
        for (const auto &meta : it.value()) {
            if (!oldRefs.contains(refOf(meta)))
                joined.append(meta);
        }
        for (const auto &meta : *existing) {
            if (!newRefs.contains(refOf(meta)))
                left.append(meta);
        }
        if (!joined.isEmpty())
            diff.joins.insert(it.key(), joined);
        if (!left.isEmpty())
            diff.leaves.insert(it.key(), left);
    }

    Update update;
    apply(diff, update);
    m_awaitingState = false;
    // Held diffs arrived after the join began, so they are applied on top of the snapshot, in
    // arrival order.
    const auto pending = std::exchange(m_pending, {});
    for (const auto &held : pending)
        apply(held, update);
    update.synced = true;
    return update;
}

RealtimePresence::Update RealtimePresence::applyDiff(const QJsonObject &diffObject)
{
    PresenceDiff diff;
    diff.joins = parseMap(diffObject.value(QStringLiteral("joins")).toObject());
    diff.leaves = parseMap(diffObject.value(QStringLiteral("leaves")).toObject());
    Update update;
    if (m_awaitingState) {
        m_pending.append(diff);
        return update;
    }
    apply(diff, update);
    update.synced = true;
    return update;
}

void RealtimePresence::apply(const PresenceDiff &diff, Update &update)
{
    if (diff.isEmpty())
        return;
    for (const auto &key : sortedKeys(diff.joins)) {
        const auto &joined = diff.joins.value(key);
        const auto before = m_state.value(key);
        const auto joinedRefs = refsOf(joined);
        // Joined metas come first; earlier metas with the same phx_ref are replaced, not
        // duplicated.
        PresenceMetas merged = joined;
        for (const auto &meta : before) {
            if (!joinedRefs.contains(refOf(meta)))
                merged.append(meta);
        }
        m_state.insert(key, merged);
        update.events.append({Event::Kind::Join, key, before, joined});
    }
    for (const auto &key : sortedKeys(diff.leaves)) {
        const auto existing = m_state.constFind(key);
        // A leave for an unknown key produces no event.
        if (existing == m_state.cend())
            continue;
        const auto &left = diff.leaves.value(key);
        const auto leftRefs = refsOf(left);
        PresenceMetas remaining;
        for (const auto &meta : *existing) {
            if (!leftRefs.contains(refOf(meta)))
                remaining.append(meta);
        }
        if (remaining.isEmpty())
            m_state.remove(key);
        else
            m_state.insert(key, remaining);
        update.events.append({Event::Kind::Leave, key, remaining, left});
    }
    update.diffs.append(diff);
}

} // namespace kestro::backend
