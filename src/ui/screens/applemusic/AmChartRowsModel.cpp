/*
 * Builds and reads keyed source rows that each carry a chart entry under two roles: `entryId` and
 * `entry`. An instance follows one such source. On each change of the source, and on each switch
 * of `compact`, it rebuilds its own display rows, capped at `compactRows` or `fullRows`. Both
 * lists are written through `setRowsKeyed` with `entryId` as the key.
 */
#include "AmChartRowsModel.h"

#include <algorithm>

namespace kestro {

namespace {

// These role names are shared by the source rows and this model's rows; the id role is the key
// both pass to `setRowsKeyed`.
const QString kEntryRole = QStringLiteral("entry");
const QString kEntryIdRole = QStringLiteral("entryId");

} // namespace

std::unique_ptr<RowListModel> AmChartRowsModel::chartRows()
{
    return std::make_unique<RowListModel>(QByteArrayList{kEntryIdRole.toUtf8(), kEntryRole.toUtf8()});
}

void AmChartRowsModel::setChartRows(RowListModel &rows, const QList<AmChartEntry> &entries)
{
    QList<RowListModel::Row> next;
    next.reserve(entries.size());
    for (const AmChartEntry &entry : entries)
        next.append({{kEntryIdRole, entry.id()}, {kEntryRole, QVariant::fromValue(entry)}});
    // The id role is passed as the key, so rows are written by entry id rather than by position.
    rows.setRowsKeyed(next, kEntryIdRole.toUtf8());
}

QList<AmChartEntry> AmChartRowsModel::entriesOf(const RowListModel &rows)
{
    QList<AmChartEntry> entries;
    entries.reserve(rows.count());
    for (const RowListModel::Row &row : rows.rows()) {
        const QVariant value = row.value(kEntryRole);
        // Rows whose entry role holds anything but an AmChartEntry, including a missing value, are
        // skipped, so the result can be shorter than `count()`.
        if (value.metaType() == QMetaType::fromType<AmChartEntry>())
            entries.append(value.value<AmChartEntry>());
    }
    return entries;
}

// The roles in the order of Role.
AmChartRowsModel::AmChartRowsModel(QObject *parent)
    : RowListModel({"rank", "song", "ratingAvg", "isAvailable", "entryId"}, parent)
{
}

AmChartRowsModel::~AmChartRowsModel() = default;

void AmChartRowsModel::setSource(RowListModel *source)
{
    if (m_source == source)
        return;
    // The old connections are dropped first, so a previous source no longer triggers `follow`.
    for (const QMetaObject::Connection &connection : std::as_const(m_sourceConnections))
        disconnect(connection);
    m_sourceConnections.clear();
    m_source = source;
    if (source) {
        // Every change of the source, whichever way it is told, ends in the same comparison.
        const auto follows = [this] { follow(); };
        m_sourceConnections = {
            connect(source, &QAbstractItemModel::modelReset, this, follows),
            connect(source, &QAbstractItemModel::rowsInserted, this, follows),
            connect(source, &QAbstractItemModel::rowsRemoved, this, follows),
            connect(source, &QAbstractItemModel::rowsMoved, this, follows),
            connect(source, &QAbstractItemModel::dataChanged, this, follows),
            connect(source, &QAbstractItemModel::layoutChanged, this, follows),
            // The page's view model may go before the section that shows its chart.
            connect(source, &QObject::destroyed, this, follows),
        };
    }
    // `follow` runs at once, so the rows match the new source, or empty out when it is null.
    follow();
    emit sourceChanged();
}

void AmChartRowsModel::setCompact(bool compact)
{
    if (m_compact == compact)
        return;
    m_compact = compact;
    // Switching `compact` changes the cap, so the rows are rebuilt from the source.
    follow();
    emit compactChanged();
}

void AmChartRowsModel::follow()
{
    QList<AmChartEntry> entries = m_source ? entriesOf(*m_source) : QList<AmChartEntry>();
    // Entries are cut to the cap, and a shorter list is kept whole. For instance, with a cap of
    // 10, 30 entries give rows ranked 1 to 10, and 4 entries give rows ranked 1 to 4.
    entries.resize(std::min<qsizetype>(entries.size(), m_compact ? compactRows : fullRows));
    QList<Row> rows;
    rows.reserve(entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        const AmChartEntry &entry = entries.at(i);
        // The rank is the place in the list, so a row that moves changes with it.
        rows.append({{QStringLiteral("rank"), i + 1},
                     {QStringLiteral("song"), QVariant::fromValue(entry.song())},
                     {QStringLiteral("ratingAvg"), entry.ratingAvg.value_or(0.0)},
                     {QStringLiteral("isAvailable"), entry.isAvailable},
                     {kEntryIdRole, entry.id()}});
    }
    // The rows are keyed by entry id, the same key the source uses.
    setRowsKeyed(rows, kEntryIdRole.toUtf8());
}

} // namespace kestro
