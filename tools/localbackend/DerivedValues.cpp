/*
 * Keeps columns computed from other rows (rating averages, like and follower counts, the weekly
 * chart) in step with those rows, and deletes rows that belong to a deleted track, playlist or
 * album. keepDerivedValues puts one shared Derived on the write hooks, where changed() only
 * records the keys a row change affects, and on the statement hooks, where flush() recomputes each
 * recorded key once. Values are written through LocalTables only where they differ, and those
 * writes reach changed() again, so flush() repeats until nothing is pending.
 * recomputeDerivedValues walks every key once with a throwaway Derived.
 */
#include "localbackend/DerivedValues.h"

#include "localbackend/LocalBackend.h"
#include "localbackend/LocalTablesData.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace kestro::localbackend {

namespace {

using detail::valueKey;
using Table = LocalTables::Data::Table;

// Plays count for the weekly chart for seven days; the chart holds this many places.
constexpr qint64 kChartWindowMs = 7LL * 24 * 3600 * 1000;
constexpr int kChartPlaces = 50;

const QString kTracks = QStringLiteral("tracks");
const QString kReviews = QStringLiteral("reviews");
const QString kLikes = QStringLiteral("likes");
const QString kFollows = QStringLiteral("follows");
const QString kProfiles = QStringLiteral("profiles");
const QString kSongCache = QStringLiteral("am_track_cache");
const QString kPlays = QStringLiteral("play_history");
const QString kChart = QStringLiteral("chart_entries");
const QString kId = QStringLiteral("id");
const QString kTrackId = QStringLiteral("track_id");
const QString kCatalogId = QStringLiteral("am_catalog_id");
const QString kWeekly = QStringLiteral("weekly");

// A column missing from a QJsonObject reads as undefined and a stored null as null; both count as
// no value, so neither is looked up or noted.
bool isSet(const QJsonValue &value)
{
    return !value.isNull() && !value.isUndefined();
}

// What a deleted row takes with it: rows of `table` whose `column` holds the deleted row's id.
struct Dependent {
    QString table, column;
};

// Built once on first use. A table not listed has no dependents: value() returns an empty list and
// its deletions cascade nowhere.
const QHash<QString, QList<Dependent>> &dependents()
{
    static const QHash<QString, QList<Dependent>> map{
        {kTracks,
         {{kLikes, kTrackId}, {kReviews, kTrackId}, {kChart, kTrackId}, {QStringLiteral("album_tracks"), kTrackId},
          {QStringLiteral("playlist_tracks"), kTrackId}, {QStringLiteral("danmaku_comments"), kTrackId}}},
        {QStringLiteral("playlists"),
         {{QStringLiteral("playlist_tracks"), QStringLiteral("playlist_id")},
          {QStringLiteral("playlist_saves"), QStringLiteral("playlist_id")},
          {QStringLiteral("playlist_reviews"), QStringLiteral("playlist_id")}}},
        {QStringLiteral("albums"),
         {{QStringLiteral("album_tracks"), QStringLiteral("album_id")},
          {QStringLiteral("album_reviews"), QStringLiteral("album_id")}}},
    };
    return map;
}

class Derived {
public:
    explicit Derived(LocalTables &tables)
        : m_tables(tables)
        , m_data(tables.data())
    {
    }

    // Notes what a row's change affects; flush() recomputes it.
    void changed(const QString &table, const QString &type, const QJsonObject &record, const QJsonObject &old);
    // Recomputes what the changes since the last flush affect, each value once (a statement's
    // end). Its own writes may affect more; it goes on until nothing is left.
    void flush();
    void recomputeAll();

private:
    // Keys (by valueKey) of what waits for flush().
    struct Pending {
        // Keyed by valueKey, so an id noted by many rows is recomputed once; the original JSON
        // value is kept for lookups and writes.
        QHash<QString, QJsonValue> trackRatings, songRatings, likeCounts, followerCounts;
        bool chart = false;
        bool isEmpty() const
        {
            return trackRatings.isEmpty() && songRatings.isEmpty() && likeCounts.isEmpty() && followerCounts.isEmpty() && !chart;
        }
    };
    static void note(QHash<QString, QJsonValue> &keys, const QJsonValue &value) { keys.insert(valueKey(value), value); }

    // Null for a table that is missing or has no rows, so callers skip index lookups on it;
    // weeklyChart reads the chart table directly because an empty chart must still be filled.
    Table *table(const QString &name) const
    {
        Table *t = m_data.table(name);
        return t && !t->rows.empty() ? t : nullptr;
    }
    QList<const QJsonObject *> rowsWhere(const QString &tableName, const QString &column, const QJsonValue &value) const;
    // Writes `values` into the rows of `tableName` whose `column` is `key`, where a value differs.
    void keep(const QString &tableName, const QString &column, const QJsonValue &key, const QJsonObject &values);

    void trackRating(const QJsonValue &trackId);
    void songRating(const QJsonValue &catalogId);
    void likeCount(const QJsonValue &trackId);
    void followerCount(const QJsonValue &profileId);
    void weeklyChart();
    void removeDependents(const QString &tableName, const QJsonObject &old);

    LocalTables &m_tables;
    LocalTables::Data &m_data;
    Pending m_pending;
};

// Rows come from the column's hash index, not a scan; an unset value matches nothing, so a review
// with no track_id counts toward no track.
QList<const QJsonObject *> Derived::rowsWhere(const QString &tableName, const QString &column, const QJsonValue &value) const
{
    QList<const QJsonObject *> found;
    Table *t = table(tableName);
    if (!t || !isSet(value))
        return found;
    for (qint64 rid : t->hashIndex(column).value(valueKey(value)))
        found.append(&t->rows.at(rid));
    return found;
}

void Derived::keep(const QString &tableName, const QString &column, const QJsonValue &key, const QJsonObject &values)
{
    QJsonObject patch;
    // The patch is gathered in full before update() runs, so no row pointer is read after the
    // table is written. It is the union of differences over all matching rows and is applied to
    // every one of them.
    for (const QJsonObject *row : rowsWhere(tableName, column, key)) {
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            const QJsonValue now = row->value(it.key());
            // Null and undefined are equal here: an absent rating_avg that would be written as
            // null causes no write.
            const bool same = isSet(now) || isSet(*it) ? now == *it : true;
            if (!same)
                patch.insert(it.key(), *it);
        }
    }
    if (!patch.isEmpty())
        m_tables.update(tableName, column, key, patch);
}

// The average rating of visible reviews, two decimals, or null without any.
struct Average {
    double sum = 0;
    qint64 count = 0;
    void add(const QJsonObject &review)
    {
        const QJsonValue rating = review.value(QStringLiteral("rating"));
        // Only numeric ratings count; a rating stored as text or null is skipped, and so is any
        // review with soft_hidden set.
        if (!rating.isDouble() || review.value(QStringLiteral("soft_hidden")).toBool(false))
            return;
        sum += rating.toDouble();
        ++count;
    }
    // Ratings 4, 5 and 5 give 14 / 3 = 4.666..., times 100 is 466.67, rounded 467, divided back
    // 4.67. No counted review gives null, not zero.
    QJsonValue value() const { return count ? QJsonValue(std::round(sum / double(count) * 100) / 100) : QJsonValue(); }
};

void Derived::trackRating(const QJsonValue &trackId)
{
    Average average;
    for (const QJsonObject *review : rowsWhere(kReviews, kTrackId, trackId))
        average.add(*review);
    keep(kTracks, kId, trackId, {{QStringLiteral("rating_avg"), average.value()}});
}

void Derived::songRating(const QJsonValue &catalogId)
{
    Average average;
    // A review naming a local track counts toward that track's rating instead, so only reviews
    // without track_id count for the song.
    for (const QJsonObject *review : rowsWhere(kReviews, kCatalogId, catalogId)) {
        if (!isSet(review->value(kTrackId)))
            average.add(*review);
    }
    // review_count is the number of visible reviews averaged, not every review row naming the
    // song.
    keep(kSongCache, QStringLiteral("catalog_id"), catalogId,
         {{QStringLiteral("rating_avg"), average.value()},
          {QStringLiteral("rating_stars"), average.value()},
          {QStringLiteral("review_count"), average.count}});
}

void Derived::likeCount(const QJsonValue &trackId)
{
    keep(kTracks, kId, trackId, {{QStringLiteral("like_count"), qint64(rowsWhere(kLikes, kTrackId, trackId).size())}});
}

void Derived::followerCount(const QJsonValue &profileId)
{
    keep(kProfiles, kId, profileId,
         {{QStringLiteral("follower_count"), qint64(rowsWhere(kFollows, QStringLiteral("creator_id"), profileId).size())}});
}

// Public, visible tracks by their plays of the week up to now (a play dated later counts for
// nothing); ties go to the track played more in all, then to the older id. The "weekly" rows are
// rewritten place by place, so an unchanged ranking writes nothing.
void Derived::weeklyChart()
{
    Table *chart = m_data.table(kChart);
    if (!chart)
        return;
    QHash<QString, QPair<QJsonValue, qint64>> plays;   // track key -> id, plays
    // Without history rows plays stays empty, the ranking too, and every weekly row is deleted
    // below.
    if (Table *history = table(kPlays)) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // 7 × 24 × 3600 × 1000 = 604,800,000 ms back from the current wall-clock time.
        const qint64 since = now - kChartWindowMs;
        const auto &byTime = history->orderIndex(QStringLiteral("played_at"));
        LocalTables::Data::OrderIndexEntry from;
        from.key.kind = detail::SortKey::Kind::Timestamp;
        from.key.number = double(since);
        // lower_bound on the played_at order starts at the first entry at or after the window's
        // start, so older plays are never visited; the check below still drops other key kinds and
        // plays dated after now.
        for (auto it = byTime.lower_bound(from); it != byTime.end(); ++it) {
            if (it->key.kind != detail::SortKey::Kind::Timestamp || it->key.number < double(since) || it->key.number > double(now))
                continue;
            const QJsonValue trackId = it->row->value(kTrackId);
            if (!isSet(trackId))
                continue;
            auto &entry = plays[valueKey(trackId)];
            entry.first = trackId;
            ++entry.second;
        }
    }
    struct Place {
        QJsonValue trackId;
        qint64 plays, allPlays, id;
    };
    QList<Place> ranking;
    // A track whose row is gone, that is not public or that is soft-hidden gets no place; an
    // absent is_public counts as public.
    for (const auto &[trackId, count] : std::as_const(plays)) {
        const QList<const QJsonObject *> found = rowsWhere(kTracks, kId, trackId);
        if (found.isEmpty())
            continue;
        const QJsonObject &track = *found.first();
        if (!track.value(QStringLiteral("is_public")).toBool(true) || track.value(QStringLiteral("soft_hidden")).toBool(false))
            continue;
        ranking.append({trackId, count, track.value(QStringLiteral("play_count")).toInteger(), trackId.toInteger()});
    }
    // A and B both have 3 plays this week; A has play_count 10 and B 20, so B ranks first. If
    // play_count ties too, the smaller id wins.
    std::sort(ranking.begin(), ranking.end(), [](const Place &a, const Place &b) {
        if (a.plays != b.plays)
            return a.plays > b.plays;
        if (a.allPlays != b.allPlays)
            return a.allPlays > b.allPlays;
        return a.id < b.id;
    });
    if (ranking.size() > kChartPlaces)
        ranking.resize(kChartPlaces);

    QHash<qint64, QJsonValue> placeIds;   // rank -> chart row id
    QList<QJsonValue> surplus;
    // Existing weekly rows are reused by rank: the first row found for each rank from 1 to the
    // ranking's size keeps it; a duplicate rank, a rank past the end or a non-numeric rank (read
    // as 0) becomes surplus.
    for (const QJsonObject *row : rowsWhere(kChart, QStringLiteral("period"), kWeekly)) {
        const qint64 rank = row->value(QStringLiteral("rank")).toInteger();
        if (rank >= 1 && rank <= ranking.size() && !placeIds.contains(rank))
            placeIds.insert(rank, row->value(kId));
        else
            surplus.append(row->value(kId));
    }
    // Surplus rows go before any insert, so a shorter ranking leaves no stale places behind.
    for (const QJsonValue &id : std::as_const(surplus))
        m_tables.remove(kChart, kId, id);
    for (qsizetype i = 0; i < ranking.size(); ++i) {
        const qint64 rank = i + 1;
        // A place that exists keeps its row id, and keep() writes track_id only when the track at
        // that rank changed; a missing rank gets a new row.
        if (const auto id = placeIds.constFind(rank); id != placeIds.constEnd())
            keep(kChart, kId, *id, {{kTrackId, ranking[i].trackId}});
        else
            m_tables.insert(kChart, QJsonObject{{QStringLiteral("period"), kWeekly}, {QStringLiteral("rank"), rank}, {kTrackId, ranking[i].trackId}});
    }
}

// Dependents are matched by the deleted row's id in the listed column; a row without an id deletes
// nothing.
void Derived::removeDependents(const QString &tableName, const QJsonObject &old)
{
    const QJsonValue id = old.value(kId);
    if (!isSet(id))
        return;
    for (const Dependent &dependent : dependents().value(tableName)) {
        // Missing or empty tables are skipped. Each removal reaches changed() in turn, so the
        // removed likes and reviews note their counts for the next round.
        if (table(dependent.table))
            m_tables.remove(dependent.table, dependent.column, id);
    }
}

// Only records what to recompute; apart from a deletion's cascade nothing is read or written here.
void Derived::changed(const QString &tableName, const QString &type, const QJsonObject &record, const QJsonObject &old)
{
    // Both sides of an update: a row that moves from one track to another changes both.
    const auto both = [&](const QString &column, QHash<QString, QJsonValue> &keys) {
        const QJsonValue before = old.value(column), after = record.value(column);
        if (isSet(after))
            note(keys, after);
        // The old value is noted only when its key differs, so an update that keeps track_id notes
        // the track once.
        if (isSet(before) && valueKey(before) != valueKey(after))
            note(keys, before);
    };
    if (tableName == kReviews) {
        both(kTrackId, m_pending.trackRatings);
        both(kCatalogId, m_pending.songRatings);
    } else if (tableName == kLikes) {
        both(kTrackId, m_pending.likeCounts);
    } else if (tableName == kFollows) {
        both(QStringLiteral("creator_id"), m_pending.followerCounts);
    } else if (tableName == kSongCache) {
        // A cache row written afresh (by the caching function) takes its song's reviews again.
        if (type != QLatin1String("DELETE") && isSet(record.value(QStringLiteral("catalog_id"))))
            note(m_pending.songRatings, record.value(QStringLiteral("catalog_id")));
    } else if (tableName == kPlays) {
        // Any play naming a track, whether inserted, changed or deleted, marks the chart for a
        // rebuild.
        if (isSet(record.value(kTrackId)) || isSet(old.value(kTrackId)))
            m_pending.chart = true;
    } else if (tableName == kTracks) {
        if (type == QLatin1String("DELETE")) {
            // What belongs to the track goes with its row, as a foreign key's cascade.
            removeDependents(tableName, old);
            m_pending.chart = true;
        } else if (type == QLatin1String("UPDATE")) {
            // Only a change in is_public or soft_hidden moves a track in or out of the chart;
            // updates to other columns leave it as it is.
            for (const QString &column : {QStringLiteral("is_public"), QStringLiteral("soft_hidden")}) {
                if (record.value(column) != old.value(column)) {
                    m_pending.chart = true;
                    break;
                }
            }
        }
    } else if (type == QLatin1String("DELETE")) {
        // Deleting a playlist, an album or a row of any other table cascades through the
        // dependents map; unlisted tables have nothing to remove.
        removeDependents(tableName, old);
    }
}

void Derived::flush()
{
    // Each round's writes may note more (a deletion's cascade, a chart place); a round that
    // writes nothing ends it.
    for (int round = 0; round < 16 && !m_pending.isEmpty(); ++round) {
        // std::exchange empties m_pending before this round writes, so what its writes note lands
        // in a fresh set for the next round. After 16 rounds the loop stops and any remaining
        // notes wait for the next flush.
        const Pending now = std::exchange(m_pending, Pending());
        for (const QJsonValue &id : now.trackRatings)
            trackRating(id);
        for (const QJsonValue &id : now.songRatings)
            songRating(id);
        for (const QJsonValue &id : now.likeCounts)
            likeCount(id);
        for (const QJsonValue &id : now.followerCounts)
            followerCount(id);
        if (now.chart)
            weeklyChart();
    }
}

// Recomputes every key found in the target tables, ignoring m_pending. This instance is not on the
// hooks, so the notes its writes cause go to the one keepDerivedValues installed, if any.
void Derived::recomputeAll()
{
    // Distinct set values of one column in row order, deduplicated by valueKey.
    const auto keys = [this](const QString &tableName, const QString &column) {
        QList<QJsonValue> values;
        QSet<QString> seen;
        if (Table *t = table(tableName)) {
            for (const auto &[rid, row] : t->rows) {
                const QJsonValue value = row.value(column);
                if (isSet(value) && !seen.contains(valueKey(value))) {
                    seen.insert(valueKey(value));
                    values.append(value);
                }
            }
        }
        return values;
    };
    for (const QJsonValue &id : keys(kTracks, kId)) {
        trackRating(id);
        likeCount(id);
    }
    for (const QJsonValue &id : keys(kProfiles, kId))
        followerCount(id);
    for (const QJsonValue &id : keys(kSongCache, QStringLiteral("catalog_id")))
        songRating(id);
    // Always rebuilt, because plays can leave the seven-day window without any write.
    weeklyChart();
}

} // namespace

void keepDerivedValues(LocalBackend &backend)
{
    // Both hooks hold the shared pointer, so one Derived lives as long as either hook, and
    // changed() and flush() share its pending set.
    const auto derived = std::make_shared<Derived>(backend.tables());
    LocalTables::Data &data = backend.tables().data();
    data.writeHooks.append([derived](const QString &table, const QString &type, const QJsonObject &record, const QJsonObject &old) {
        derived->changed(table, type, record, old);
    });
    data.statementHooks.append([derived] { derived->flush(); });
}

void recomputeDerivedValues(LocalBackend &backend)
{
    // A temporary Derived recomputes everything inside backend.batchWrites.
    backend.batchWrites([&] { Derived(backend.tables()).recomputeAll(); });
}

} // namespace kestro::localbackend
