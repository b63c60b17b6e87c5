#pragma once

#include "models/PlayerQueueEntry.h"
#include "models/Track.h"

#include <QList>
#include <QString>

#include <optional>

class QRandomGenerator;

namespace kestro {

// The player's mixed queue: own tracks and Apple Music songs in play order, the same item possibly
// more than once. It knows positions only; what plays, and what the end of an item does to the
// playback itself, is the player's. The current position is not stored: the player looks up the
// item it has loaded each time, so a queue handed over by a screen never disagrees with it.
class MixedQueue {
public:
    MixedQueue() = default;

    // An own-track queue as mixed entries, in its order.
    static QList<PlayerQueueEntry> ofTracks(const QList<Track> &tracks);

    const QList<PlayerQueueEntry> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }
    int size() const { return int(m_entries.size()); }

    // Replaces the entries; false when they are these already.
    bool assign(QList<PlayerQueueEntry> entries);

    // The first position of the item with this key ("k:<track id>" or "am:<catalog id>", as
    // PlayerQueueEntry::id spells it); with duplicates the first occurrence counts, wherever the
    // playing copy stands. None for an empty key or an item the queue does not hold.
    std::optional<int> indexOf(const QString &key) const;
    bool holdsSong(const QString &catalogId) const;
    // The own tracks of the queue, in its order.
    QList<Track> ownTracks() const;

    // `startAt` held to the queue's positions (0 for an empty queue).
    int clampedPosition(int startAt) const;
    // Where next goes from `current`: with shuffle and more than one entry, any other position,
    // each as likely; else the following one, or the first at the end when `wrap` (repeat all).
    // None at the end without `wrap`: the queue has run out.
    std::optional<int> nextPosition(int current, bool shuffle, bool wrap, QRandomGenerator &random) const;
    // Where previous goes from `current`: the position before it, or the last one from the first
    // when `wrap`. None on the first without `wrap`: the item starts over instead. Shuffle plays no
    // part in going back.
    std::optional<int> previousPosition(int current, bool wrap) const;

private:
    QList<PlayerQueueEntry> m_entries;
};

} // namespace kestro
