#include "RowListModel.h"

#include "KeyedRows.h"

namespace kestro {

RowListModel::RowListModel(QByteArrayList roles, QObject *parent)
    : QAbstractListModel(parent)
    , m_roles(std::move(roles))
{
}

bool RowListModel::setRows(const QList<QVariantList> &rows)
{
    if (rows == m_rows)
        return false;
    const int oldCount = count();
    resetRows(rows);
    if (count() != oldCount)
        emit countChanged();
    return true;
}

void RowListModel::resetRows(const QList<QVariantList> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

bool RowListModel::setRowsKeyed(const QList<QVariantList> &rows, int keyColumn)
{
    if (rows == m_rows)
        return false;
    const int oldCount = count();
    const bool stepped = updateKeyedRows(
        m_rows, rows, [keyColumn](const QVariantList &row) { return row.value(keyColumn).toString(); },
        [this](int i) {
            beginRemoveRows({}, i, i);
            m_rows.removeAt(i);
            endRemoveRows();
        },
        [this](int from, int to) {
            beginMoveRows({}, from, from, {}, to);
            m_rows.move(from, to);
            endMoveRows();
        },
        [this](int i, const QVariantList &row) {
            beginInsertRows({}, i, i);
            m_rows.insert(i, row);
            endInsertRows();
        },
        [this](int i, const QVariantList &row) {
            m_rows[i] = row;
            emit dataChanged(index(i), index(i));
        });
    if (!stepped)
        resetRows(rows);
    if (count() != oldCount)
        emit countChanged();
    return true;
}

QVariantMap RowListModel::get(int row) const
{
    QVariantMap values;
    if (row < 0 || row >= count())
        return values;
    const QVariantList &data = m_rows.at(row);
    for (int i = 0; i < m_roles.size() && i < data.size(); ++i)
        values.insert(QString::fromUtf8(m_roles.at(i)), data.at(i));
    return values;
}

int RowListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant RowListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QVariantList &row = m_rows.at(index.row());
    const int column = role - (Qt::UserRole + 1);
    return column >= 0 && column < row.size() ? row.at(column) : QVariant();
}

QHash<int, QByteArray> RowListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, m_roles.at(i));
    return names;
}

} // namespace kestro
