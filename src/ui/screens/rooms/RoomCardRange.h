#pragma once

#include <QAbstractItemModel>
#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>

namespace kestro {

// A run of consecutive rows of another model (`first`, then up to `length` rows), with its
// roles: the lobby lays the room cards out as rows of a grid, each row one run of the cards,
// so that every card reads its room from the model's roles. Follows the source's changes and
// resets. Main thread only.
class RoomCardRange : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel *rows READ sourceModel WRITE setRows NOTIFY rowsChanged)
    Q_PROPERTY(int first READ first WRITE setFirst NOTIFY firstChanged)
    Q_PROPERTY(int length READ length WRITE setLength NOTIFY lengthChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit RoomCardRange(QObject *parent = nullptr);

    void setRows(QAbstractItemModel *rows);
    int first() const { return m_first; }
    void setFirst(int first);
    int length() const { return m_length; }
    void setLength(int length);
    int count() const { return rowCount(); }

signals:
    void rowsChanged();
    void firstChanged();
    void lengthChanged();
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    // Rows added or taken away before the run move it: which rows it holds is read again.
    void refilter();

    int m_first = 0;
    int m_length = 0;
};

} // namespace kestro
