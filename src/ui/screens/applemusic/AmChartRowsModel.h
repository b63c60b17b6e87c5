#pragma once

#include "models/AmChartEntry.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestro {

// The rows the Apple Music chart section shows: the first 5 entries when `compact`, else the
// first 10, numbered by their place in the list (not the stored chart position). Roles: rank
// (int), song (AppleMusicSong), ratingAvg (real, 0 without a rating), isAvailable (bool) and
// entryId (the entry's id, "<catalog id>-<position>").
class AmChartRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // AmChartEntry values, in the order to show.
    Q_PROPERTY(QVariantList entries READ entriesList WRITE setEntriesList NOTIFY entriesChanged)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY compactChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { RankRole = Qt::UserRole + 1, SongRole, RatingAvgRole, IsAvailableRole, EntryIdRole };

    static constexpr int compactRows = 5;
    static constexpr int fullRows = 10;

    explicit AmChartRowsModel(QObject *parent = nullptr);

    const QList<AmChartEntry> &entries() const { return m_entries; }
    void setEntries(const QList<AmChartEntry> &entries);
    bool compact() const { return m_compact; }
    void setCompact(bool compact);
    int count() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void entriesChanged();
    void compactChanged();
    void countChanged();

private:
    QVariantList entriesList() const;
    void setEntriesList(const QVariantList &entries);
    // Rebuilds the shown rows after `change`.
    template <typename Change>
    void reshape(Change change);

    QList<AmChartEntry> m_entries;
    bool m_compact = false;
};

} // namespace kestro
