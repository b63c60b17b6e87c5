#pragma once

#include "RowListModel.h"

#include "models/AmChartEntry.h"

#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestro {

// The rows the Apple Music chart section shows of a page's chart (`source`): the first 5 entries
// when `compact`, else the first 10, numbered by their place in the list (not the stored chart
// position). Roles: rank (int), song (AppleMusicSong), ratingAvg (real, 0 without a rating),
// isAvailable (bool) and entryId (the entry's id, "<catalog id>-<position>"). It follows its
// source row by row, keyed by entry id, so the section keeps the rows that stay.
class AmChartRowsModel : public kestro::RowListModel {
    Q_OBJECT
    QML_ELEMENT
    // A page's chart as chartRows() makes it; none shows no rows.
    Q_PROPERTY(kestro::RowListModel *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY compactChanged)

public:
    enum Role { RankRole = Qt::UserRole + 1, SongRole, RatingAvgRole, IsAvailableRole, EntryIdRole };

    static constexpr int compactRows = 5;
    static constexpr int fullRows = 10;

    // A page's chart as the section reads it: one row an entry, in the order to show, with the
    // entry under "entry" and its id under "entryId". setChartRows() fills it, keyed by that id.
    static std::unique_ptr<RowListModel> chartRows();
    static void setChartRows(RowListModel &rows, const QList<AmChartEntry> &entries);
    // The entries of such rows, in order.
    static QList<AmChartEntry> entriesOf(const RowListModel &rows);

    explicit AmChartRowsModel(QObject *parent = nullptr);
    ~AmChartRowsModel() override;

    RowListModel *source() const { return m_source; }
    void setSource(RowListModel *source);
    bool compact() const { return m_compact; }
    void setCompact(bool compact);

signals:
    void sourceChanged();
    void compactChanged();

private:
    // Brings the shown rows to the top of the source.
    void follow();

    QPointer<RowListModel> m_source;
    QList<QMetaObject::Connection> m_sourceConnections;
    bool m_compact = false;
};

} // namespace kestro
