/*
 * Keeps a list model of album track entries in step with a whole new list, telling views the
 * smallest change it can prove: rows appended at the end, one row removed, rows changed in place
 * when ids match row by row, or else a reset. data() reads each role from the entry and from its
 * file or library item when that exists.
 */
#include "AlbumTrackListModel.h"

#include <algorithm>

namespace kestro {

namespace {

// True only when both lists are the same length with the same ids in the same order; the entries'
// other fields may differ.
bool sameIDs(const QList<AlbumTrackEntry> &a, const QList<AlbumTrackEntry> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const AlbumTrackEntry &x, const AlbumTrackEntry &y) { return x.id() == y.id(); });
}

} // namespace

AlbumTrackListModel::AlbumTrackListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void AlbumTrackListModel::setEntries(const QList<AlbumTrackEntry> &entries)
{
    if (entries == m_entries)
        return;
    const qsizetype oldCount = m_entries.size();
    const qsizetype newCount = entries.size();
    // Append case: the old list is a prefix of the new one, so 3 old entries and 5 new ones insert
    // rows 3 to 4.
    if (newCount > oldCount && std::equal(m_entries.begin(), m_entries.end(), entries.begin())) {
        beginInsertRows({}, int(oldCount), int(newCount - 1));
        m_entries = entries;
        endInsertRows();
    } else if (newCount == oldCount - 1) {
        // Counts the equal leading entries to find the removed row: old A,B,C and new A,C give
        // removed = 1.
        qsizetype removed = 0;
        while (removed < newCount && m_entries.at(removed) == entries.at(removed))
            ++removed;
        // The rest must match the old list shifted past the removed row; otherwise more than one
        // row changed and the model resets.
        if (!std::equal(entries.begin() + removed, entries.end(), m_entries.begin() + removed + 1)) {
            beginResetModel();
            m_entries = entries;
            endResetModel();
        } else {
            beginRemoveRows({}, int(removed), int(removed));
            m_entries = entries;
            endRemoveRows();
        }
    } else if (newCount == oldCount && sameIDs(m_entries, entries)) {
        // Keeps the old entries to compare, so dataChanged goes out only for rows whose entries
        // differ.
        const QList<AlbumTrackEntry> old = std::exchange(m_entries, entries);
        for (qsizetype row = 0; row < newCount; ++row) {
            if (!(old.at(row) == entries.at(row)))
                emit dataChanged(index(int(row)), index(int(row)));
        }
    } else {
        beginResetModel();
        m_entries = entries;
        endResetModel();
    }
    // Sent after the row signals, and only when the size differs.
    if (oldCount != newCount)
        emit countChanged();
}

int AlbumTrackListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant AlbumTrackListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const AlbumTrackEntry &entry = m_entries.at(index.row());
    const UploadFileItem *file = entry.file();
    const AlbumLibraryItem *library = entry.library();
    switch (role) {
    case EntryIdRole:
        return entry.id().toString(QUuid::WithoutBraces);
    case IsFileRole:
        return entry.isFile();
    case TitleRole:
        return entry.title();
    case TagsRole:
        return entry.tags();
    case PrimaryTagRole:
        // The first tag, or an empty string when there are none.
        return entry.tags().value(0);
    case DurationSecondsRole:
        return entry.durationSeconds();
    case DisplayNameRole:
        // Roles of the other kind of entry give an empty string or 0.
        return file ? file->displayName : QString();
    case ArtRole:
        return library ? library->art : QString();
    case TrackIDRole:
        return library ? library->trackID : qint64(0);
    default:
        return {};
    }
}

QHash<int, QByteArray> AlbumTrackListModel::roleNames() const
{
    return {
        {EntryIdRole, "entryId"},
        {IsFileRole, "isFile"},
        {TitleRole, "title"},
        {TagsRole, "tags"},
        {PrimaryTagRole, "primaryTag"},
        {DurationSecondsRole, "durationSeconds"},
        {DisplayNameRole, "displayName"},
        {ArtRole, "art"},
        {TrackIDRole, "trackID"},
    };
}

} // namespace kestro
