#include "AmChartRowsModel.h"

#include <algorithm>

namespace kestro {

AmChartRowsModel::AmChartRowsModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int AmChartRowsModel::count() const
{
    return std::min<int>(int(m_entries.size()), m_compact ? compactRows : fullRows);
}

template <typename Change>
void AmChartRowsModel::reshape(Change change)
{
    const int before = count();
    beginResetModel();
    change();
    endResetModel();
    if (count() != before)
        emit countChanged();
}

void AmChartRowsModel::setEntries(const QList<AmChartEntry> &entries)
{
    if (m_entries == entries)
        return;
    reshape([&] { m_entries = entries; });
    emit entriesChanged();
}

void AmChartRowsModel::setCompact(bool compact)
{
    if (m_compact == compact)
        return;
    reshape([&] { m_compact = compact; });
    emit compactChanged();
}

QVariantList AmChartRowsModel::entriesList() const
{
    QVariantList list;
    list.reserve(m_entries.size());
    for (const AmChartEntry &entry : m_entries)
        list.append(QVariant::fromValue(entry));
    return list;
}

void AmChartRowsModel::setEntriesList(const QVariantList &entries)
{
    QList<AmChartEntry> values;
    values.reserve(entries.size());
    for (const QVariant &value : entries) {
        if (value.metaType() == QMetaType::fromType<AmChartEntry>())
            values.append(value.value<AmChartEntry>());
    }
    setEntries(values);
}

int AmChartRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant AmChartRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const AmChartEntry &entry = m_entries.at(index.row());
    switch (role) {
    case RankRole:
        return index.row() + 1;
    case SongRole:
        return QVariant::fromValue(entry.song());
    case RatingAvgRole:
        return entry.ratingAvg.value_or(0.0);
    case IsAvailableRole:
        return entry.isAvailable;
    case EntryIdRole:
        return entry.id();
    default:
        return {};
    }
}

QHash<int, QByteArray> AmChartRowsModel::roleNames() const
{
    return {{RankRole, "rank"},
            {SongRole, "song"},
            {RatingAvgRole, "ratingAvg"},
            {IsAvailableRole, "isAvailable"},
            {EntryIdRole, "entryId"}};
}

} // namespace kestro
