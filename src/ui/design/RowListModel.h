#pragma once

#include <QAbstractListModel>
#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kestro {

// The rows a page scrolls, as plain values under named roles (a delegate declares them as
// required properties). A row is role name → value, so a row and the delegate that draws it agree
// by name and never by position. The page's view model fills it; an equal list changes nothing.
class RowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a page's view model.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using Row = QVariantMap;

    // The roles a row may carry; a row that leaves one out reads as undefined there.
    explicit RowListModel(QByteArrayList roles, QObject *parent = nullptr);

    int count() const { return int(m_rows.size()); }
    const QList<Row> &rows() const { return m_rows; }
    // Replaces the rows; returns whether they changed.
    bool setRows(const QList<Row> &rows);
    // The same, row by row for rows whose value under `keyRole` (as text) names them: a view keeps
    // its rows and its place (a reset would take it back to the top). Rows without unique keys are
    // replaced as a whole.
    bool setRowsKeyed(const QList<Row> &rows, const QByteArray &keyRole);

    // Row `row` as role name → value (empty outside the list): for a view that lays several rows
    // out as one.
    Q_INVOKABLE QVariantMap get(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    void resetRows(const QList<Row> &rows);
    bool knowsEveryRole(const QList<Row> &rows) const;

    QByteArrayList m_roles;
    QList<Row> m_rows;
};

} // namespace kestro
