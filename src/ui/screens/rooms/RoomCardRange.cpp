/*
 * Exposes a window of consecutive top-level rows of another model. setRows swaps the source and
 * refilters the whole window on its row changes, because an insert or removal before the window
 * shifts which rows fall in it; setFirst and setLength refilter likewise.
 */
#include "RoomCardRange.h"

namespace kestro {

RoomCardRange::RoomCardRange(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    // count is read from rowCount, so each proxy signal that can change the row count re-emits
    // countChanged.
    connect(this, &QAbstractItemModel::rowsInserted, this, &RoomCardRange::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &RoomCardRange::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &RoomCardRange::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &RoomCardRange::countChanged);
}

void RoomCardRange::setRows(QAbstractItemModel *rows)
{
    if (rows == sourceModel())
        return;
    // Drops the old source's refilter connections so its later changes no longer touch this proxy.
    if (QAbstractItemModel *old = sourceModel())
        disconnect(old, nullptr, this, nullptr);
    setSourceModel(rows);
    if (rows) {
        // After the proxy's own handling of the same signals, which judges only the rows that moved.
        connect(rows, &QAbstractItemModel::rowsInserted, this, &RoomCardRange::refilter);
        connect(rows, &QAbstractItemModel::rowsRemoved, this, &RoomCardRange::refilter);
        connect(rows, &QAbstractItemModel::rowsMoved, this, &RoomCardRange::refilter);
    }
    emit rowsChanged();
    emit countChanged();
}

void RoomCardRange::setFirst(int first)
{
    if (first == m_first)
        return;
    m_first = first;
    refilter();
    emit firstChanged();
}

void RoomCardRange::setLength(int length)
{
    if (length == m_length)
        return;
    m_length = length;
    refilter();
    emit lengthChanged();
}

void RoomCardRange::refilter()
{
    invalidateRowsFilter();
}

bool RoomCardRange::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    // With first 4 and length 3, source rows 4, 5 and 6 pass; a length of 0 or less passes none,
    // and child rows never pass.
    return !sourceParent.isValid() && sourceRow >= m_first && sourceRow < m_first + m_length;
}

} // namespace kestro
