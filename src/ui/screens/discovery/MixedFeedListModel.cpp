/*
 * Holds the discovery feed's mixed items in one list model and serves them to QML through the
 * roles declared in the header. setItems is the only writer. It matches the new list against the
 * old by item id and removes, moves, inserts and updates one row at a time. It resets the whole
 * model only when that stepwise pass reports it did not run. countChanged follows either path
 * whenever the size differs.
 */
#include "MixedFeedListModel.h"

#include "KeyedRows.h"

namespace kestro {

MixedFeedListModel::MixedFeedListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void MixedFeedListModel::setItems(const QList<MixedFeedItem> &items)
{
    // An identical list returns before any signal, so pushing the same feed again moves no rows.
    if (items == m_items)
        return;
    // Taken before the update so that one countChanged covers every insert and removal; for
    // example, 5 items becoming 7 signal once.
    const int before = count();
    // Item by item, so that a page showing the feed keeps its place.
    const bool stepped = updateKeyedRows(
        m_items, items, [](const MixedFeedItem &item) { return item.id(); },
        [this](int i) {
            beginRemoveRows({}, i, i);
            m_items.removeAt(i);
            endRemoveRows();
        },
        [this](int from, int to) {
            beginMoveRows({}, from, from, {}, to);
            m_items.move(from, to);
            endMoveRows();
        },
        [this](int i, const MixedFeedItem &item) {
            beginInsertRows({}, i, i);
            m_items.insert(i, item);
            endInsertRows();
        },
        [this](int i, const MixedFeedItem &item) {
            // Same id with new content: the row is replaced in place and only that row's
            // dataChanged fires.
            m_items[i] = item;
            emit dataChanged(index(i), index(i));
        });
    // When updateKeyedRows reports it did not step through, the list is swapped wholesale under a
    // model reset.
    if (!stepped) {
        beginResetModel();
        m_items = items;
        endResetModel();
    }
    if (count() != before)
        emit countChanged();
}

int MixedFeedListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant MixedFeedListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MixedFeedItem &item = m_items.at(index.row());
    switch (role) {
    case ItemIdRole:
        return item.id();
    case IsKestroRole:
        return item.isKestro();
    case TrackRole:
        // A song's row has an empty track, so a delegate's typed track is always set.
        return QVariant::fromValue(item.isKestro() ? item.track() : Track());
    case EntryRole:
        return item.isAppleMusic() ? QVariant::fromValue(item.entry()) : QVariant();
    case SongRole:
        // An own track's row has an empty song, so a delegate's typed song is always set.
        return QVariant::fromValue(item.isAppleMusic() ? item.entry().song() : AppleMusicSong());
    case RatingAvgRole:
        // A chart song without a rating reads as 0.0; an own track gives its own average.
        return item.isAppleMusic() ? item.entry().ratingAvg.value_or(0.0) : item.track().ratingAvg;
    case IsAvailableRole:
        return item.isAppleMusic() ? item.entry().isAvailable : true;
    default:
        return {};
    }
}

QHash<int, QByteArray> MixedFeedListModel::roleNames() const
{
    return {{ItemIdRole, "itemId"}, {IsKestroRole, "isKestro"}, {TrackRole, "track"}, {EntryRole, "entry"},
            {SongRole, "song"},     {RatingAvgRole, "ratingAvg"}, {IsAvailableRole, "isAvailable"}};
}

} // namespace kestro
