#pragma once

#include <QAbstractListModel>
#include <QByteArrayList>
#include <QList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kestro {

// The rows a page scrolls, as plain values under named roles (a delegate declares them as
// required properties). The page's view model fills it; an equal list changes nothing.
class RowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a page's view model.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // One role per name, in the order a row's values are given.
    explicit RowListModel(QByteArrayList roles, QObject *parent = nullptr);

    int count() const { return int(m_rows.size()); }
    const QList<QVariantList> &rows() const { return m_rows; }
    // Replaces the rows; returns whether they changed.
    bool setRows(const QList<QVariantList> &rows);
    // The same, row by row for rows whose value at `keyColumn` (as text) names them: a view keeps
    // its rows and its place (a reset would take it back to the top). Rows without unique keys are
    // replaced as a whole.
    bool setRowsKeyed(const QList<QVariantList> &rows, int keyColumn = 0);

    // Row `row` as role name → value (empty outside the list): for a view that lays several rows
    // out as one.
    Q_INVOKABLE QVariantMap get(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    void resetRows(const QList<QVariantList> &rows);

    QByteArrayList m_roles;
    QList<QVariantList> m_rows;
};

} // namespace kestro
