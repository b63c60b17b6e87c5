/*
 * Holds the player's mixed queue as a plain list of entries and answers questions about positions
 * in it: lookup by key or catalog id, the own tracks alone, and where next and previous lead under
 * shuffle and wrap. Only the entries are stored, so every answer is worked out from the list as it
 * stands at that moment.
 */
#include "services/playback/MixedQueue.h"

#include <QRandomGenerator>

#include <algorithm>

namespace kestro {

QList<PlayerQueueEntry> MixedQueue::ofTracks(const QList<Track> &tracks)
{
    QList<PlayerQueueEntry> entries;
    entries.reserve(tracks.size());
    for (const Track &track : tracks)
        entries.append(PlayerQueueEntry::kestro(track));
    return entries;
}

bool MixedQueue::assign(QList<PlayerQueueEntry> entries)
{
    // Comparing first lets a caller skip follow-up work, such as refreshing views, when a screen
    // hands over the same queue again.
    if (m_entries == entries)
        return false;
    m_entries = std::move(entries);
    return true;
}

std::optional<int> MixedQueue::indexOf(const QString &key) const
{
    if (key.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).id() == key)
            return int(i);
    }
    return std::nullopt;
}

bool MixedQueue::holdsSong(const QString &catalogId) const
{
    return std::any_of(m_entries.cbegin(), m_entries.cend(), [&](const PlayerQueueEntry &entry) {
        return entry.isAppleMusic() && entry.song().id == catalogId;
    });
}

QList<Track> MixedQueue::ownTracks() const
{
    QList<Track> tracks;
    for (const PlayerQueueEntry &entry : m_entries) {
        if (entry.isKestro())
            tracks.append(entry.track());
    }
    return tracks;
}

int MixedQueue::clampedPosition(int startAt) const
{
    // The max keeps the upper bound from dropping below the lower one for an empty queue, which
    // std::clamp does not allow. Example: with 3 entries, 7 gives 2 and -1 gives 0; with none,
    // anything gives 0.
    return std::clamp(startAt, 0, std::max(0, size() - 1));
}

std::optional<int> MixedQueue::nextPosition(int current, bool shuffle, bool wrap, QRandomGenerator &random) const
{
    const int count = size();
    if (shuffle && count > 1) {
        // One draw over the other positions: the current one is skipped, not drawn again.
        int drawn = int(random.bounded(count - 1));
        if (drawn >= current)
            ++drawn;
        return drawn;
    }
    // Reached without shuffle or with a single entry; one entry with wrap returns 0, the same item
    // again.
    if (current + 1 < count)
        return current + 1;
    if (wrap && count > 0)
        return 0;
    return std::nullopt;
}

std::optional<int> MixedQueue::previousPosition(int current, bool wrap) const
{
    if (current > 0)
        return current - 1;
    if (wrap && !isEmpty())
        return size() - 1;
    return std::nullopt;
}

} // namespace kestro
