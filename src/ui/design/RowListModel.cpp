/*
 * Holds a page's rows as maps from role name to value and exposes them under roles numbered from
 * Qt::UserRole + 1, in the order given at construction. setRows replaces the list with a model
 * reset. setRowsKeyed steps the list through updateKeyedRows, wrapping each step in the matching
 * begin/end call, and falls back to a reset when keys repeat. Both skip equal lists and emit
 * countChanged only when the size differs.
 */
#include "RowListModel.h"

#include "KeyedRows.h"

#include <QtGlobal>

namespace kestro {

RowListModel::RowListModel(QByteArrayList roles, QObject *parent)
    : QAbstractListModel(parent)
    , m_roles(std::move(roles))
{
}

// A name no role carries is a typo that would leave a delegate's property undefined in silence.
bool RowListModel::knowsEveryRole(const QList<Row> &rows) const
{
    // Checked only through Q_ASSERT_X, so release builds accept unknown names; data() never
    // reaches their values.
    for (const Row &row : rows) {
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            if (!m_roles.contains(it.key().toUtf8()))
                return false;
        }
    }
    return true;
}

bool RowListModel::setRows(const QList<Row> &rows)
{
    Q_ASSERT_X(knowsEveryRole(rows), "RowListModel::setRows", "a row names a role the model does not have");
    if (rows == m_rows)
        return false;
    // Taken before the reset so that countChanged fires only on a real size change.
    const int oldCount = count();
    resetRows(rows);
    if (count() != oldCount)
        emit countChanged();
    return true;
}

void RowListModel::resetRows(const QList<Row> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

bool RowListModel::setRowsKeyed(const QList<Row> &rows, const QByteArray &keyRole)
{
    Q_ASSERT_X(knowsEveryRole(rows), "RowListModel::setRowsKeyed", "a row names a role the model does not have");
    if (rows == m_rows)
        return false;
    const int oldCount = count();
    const QString key = QString::fromUtf8(keyRole);
    // updateKeyedRows reads m_rows between steps, so each callback edits m_rows in place inside
    // its begin/end pair, and views follow every step.
    const bool stepped = updateKeyedRows(
        m_rows, rows, [&key](const Row &row) { return row.value(key).toString(); },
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
        [this](int i, const Row &row) {
            beginInsertRows({}, i, i);
            m_rows.insert(i, row);
            endInsertRows();
        },
        [this](int i, const Row &row) {
            m_rows[i] = row;
            emit dataChanged(index(i), index(i));
        });
    // Duplicate keys leave m_rows untouched, so a plain reset replaces it.
    if (!stepped)
        resetRows(rows);
    if (count() != oldCount)
        emit countChanged();
    return true;
}

QVariantMap RowListModel::get(int row) const
{
    return row >= 0 && row < count() ? m_rows.at(row) : QVariantMap();
}

int RowListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant RowListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Roles map to m_roles by position: Qt::UserRole + 1 is the first name, matching roleNames().
    const int column = role - (Qt::UserRole + 1);
    if (column < 0 || column >= m_roles.size())
        return {};
    return m_rows.at(index.row()).value(QString::fromUtf8(m_roles.at(column)));
}

QHash<int, QByteArray> RowListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, m_roles.at(i));
    return names;
}

} // namespace kestro
