/*
 * Builds the recent-plays rows from three inputs, each set through its own setter: the play
 * history, the player's own track and its Apple Music now-playing. Every setter stores its input
 * only when it differs and then calls rebuild. rebuild picks one source by priority and resets the
 * model only if the resulting rows differ. data tells own tracks from songs by whether the row
 * holds a track.
 */
#include "RecentPlaysModel.h"

#include "DiscoverySupport.h"

namespace kestro {

RecentPlaysModel::RecentPlaysModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void RecentPlaysModel::setHistory(const QList<RecentHistoryItem> &history)
{
    if (m_history == history)
        return;
    m_history = history;
    rebuild();
}

void RecentPlaysModel::setCurrentTrack(const std::optional<Track> &track)
{
    if (m_currentTrack == track)
        return;
    m_currentTrack = track;
    rebuild();
}

void RecentPlaysModel::setAmNowPlaying(const std::optional<AmNowPlaying> &nowPlaying)
{
    if (m_amNowPlaying == nowPlaying)
        return;
    m_amNowPlaying = nowPlaying;
    rebuild();
}

void RecentPlaysModel::rebuild()
{
    QList<Row> rows;
    if (!m_history.isEmpty()) {
        // History comes first and gives at most shownPlays rows, so 12 plays give the first 8 and
        // 3 plays give 3. A history item with a chart entry becomes a song row; any other item
        // becomes an own-track row.
        for (const RecentHistoryItem &item : m_history.first(std::min<qsizetype>(m_history.size(), shownPlays))) {
            if (const std::optional<AmChartEntry> entry = item.amChartEntry())
                rows.append({item.id(), std::nullopt, *entry});
            else
                rows.append({item.id(), item.track, {}});
        }
    } else if (m_currentTrack) {
        // The player's row gets its own id prefix; a track with id 42 gives player:k:42, which
        // stays apart from the player:am: case below.
        rows.append({QStringLiteral("player:k:%1").arg(m_currentTrack->id), m_currentTrack, {}});
    } else if (m_amNowPlaying) {
        rows.append({QStringLiteral("player:am:") + m_amNowPlaying->catalogId, std::nullopt,
                     discovery::entryOfNowPlaying(*m_amNowPlaying)});
    }
    // A changed input can leave the rows as they were, such as a new current track while the
    // history is non-empty; then nothing is signalled.
    if (rows == m_rows)
        return;
    const int before = count();
    // Rows are rebuilt from scratch each time, so they are swapped under one reset rather than row
    // by row.
    beginResetModel();
    m_rows = rows;
    endResetModel();
    if (count() != before)
        emit countChanged();
}

int RecentPlaysModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant RecentPlaysModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case ItemIdRole:
        return row.id;
    case IsKestroRole:
        return row.track.has_value();
    case TrackRole:
        return row.track ? QVariant::fromValue(*row.track) : QVariant();
    case SongRole:
        // An own track's row has an empty song, so a delegate's typed song is always set.
        return QVariant::fromValue(row.track ? AppleMusicSong() : row.entry.song());
    case RatingAvgRole:
        // Own-track rows carry a default-built entry, so this reads that entry's rating for them
        // too.
        return row.entry.ratingAvg.value_or(0.0);
    case IsAvailableRole:
        return row.track ? true : row.entry.isAvailable;
    default:
        return {};
    }
}

QHash<int, QByteArray> RecentPlaysModel::roleNames() const
{
    return {{ItemIdRole, "itemId"}, {IsKestroRole, "isKestro"},       {TrackRole, "track"},
            {SongRole, "song"},     {RatingAvgRole, "ratingAvg"},     {IsAvailableRole, "isAvailable"}};
}

} // namespace kestro
