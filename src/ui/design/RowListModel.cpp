#include "RowListModel.h"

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
    beginResetModel();
    m_rows = rows;
    endResetModel();
    if (count() != oldCount)
        emit countChanged();
    return true;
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
