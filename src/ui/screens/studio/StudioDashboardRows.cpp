/*
 * Builds the dashboard's flat row list and applies new lists to the model with as few structural
 * changes as possible. rowsFor emits rows in a fixed section order. setRows compares old and new
 * rows by key: the shared prefix and suffix stay in place and only have changed values reported
 * through replaceValues, while the differing middle is removed and inserted again.
 */
#include "StudioDashboardRows.h"

#include <QStringList>

#include <algorithm>

namespace kestro {

StudioDashboardRows::StudioDashboardRows(QObject *parent)
    : QAbstractListModel(parent)
{
}

QString StudioDashboardRows::trackSubtitle(const Track &track)
{
    // The genre is always the first part. An empty genre still leaves a leading separator, e.g. "
    // · 1.2K 回再生".
    QStringList parts{track.genre};
    const QString created = track.createdAtText();
    if (!created.isEmpty())
        parts.append(created);
    parts.append(track.playCountText() + QStringLiteral(" 回再生"));
    return parts.join(QStringLiteral(" · "));
}

QList<StudioDashboardRows::Row> StudioDashboardRows::rowsFor(const QList<Track> &tracks,
                                                              const QList<Playlist> &playlists)
{
    const auto section = [](const char *kind) {
        Row row;
        row.kind = QString::fromLatin1(kind);
        row.key = row.kind;
        return row;
    };
    QList<Row> rows;
    // The extra 6 covers the most section rows possible: two headers, two empty boxes, albums and
    // articles.
    rows.reserve(tracks.size() + playlists.size() + 6);

    rows.append(section("tracksHeader"));
    for (const Track &track : tracks) {
        Row row;
        row.kind = QStringLiteral("track");
        row.key = QStringLiteral("track:") + QString::number(track.id);
        // The tracks header is row 0, so only the track at row 1 is first in its section.
        row.firstInSection = rows.size() == 1;
        row.itemId = track.id;
        row.art = track.art;
        row.title = track.title;
        row.subtitle = trackSubtitle(track);
        row.ratingAvg = track.ratingAvg;
        row.isPublic = track.isPublic;
        rows.append(row);
    }
    if (tracks.isEmpty())
        rows.append(section("tracksEmpty"));

    rows.append(section("albums"));

    rows.append(section("playlistsHeader"));
    // This records the index right after the playlists header, which the first playlist row will
    // take.
    const qsizetype firstPlaylist = rows.size();
    for (const Playlist &playlist : playlists) {
        Row row;
        row.kind = QStringLiteral("playlist");
        row.key = QStringLiteral("playlist:") + playlist.id;
        row.firstInSection = rows.size() == firstPlaylist;
        row.itemId = playlist.id;
        row.art = playlist.art.value_or(QString());
        row.title = playlist.title;
        row.subtitle = QString::number(playlist.trackCount) + QStringLiteral(" 曲");
        row.isPublic = playlist.isPublic;
        rows.append(row);
    }
    if (playlists.isEmpty())
        rows.append(section("playlistsEmpty"));

    rows.append(section("articles"));
    return rows;
}

void StudioDashboardRows::setRows(const QList<Row> &rows)
{
    if (rows == m_rows)
        return;
    const int oldCount = count();
    const int newCount = int(rows.size());
    const auto sameKey = [&](int oldIndex, int newIndex) { return m_rows.at(oldIndex).key == rows.at(newIndex).key; };

    int head = 0;
    // head is the number of leading rows whose keys match.
    while (head < oldCount && head < newCount && sameKey(head, head))
        ++head;
    int tail = 0;
    // tail is bounded by count minus head, so the prefix and suffix never overlap. Example: old A
    // B C and new A C give head 1 and tail 1, so the middle is B in the old list and nothing in
    // the new one, and only B is removed.
    while (tail < oldCount - head && tail < newCount - head && sameKey(oldCount - 1 - tail, newCount - 1 - tail))
        ++tail;

    // A key that moved within the middle is removed and inserted again: only reorders and the
    // rows of a different user change that much, and those are rebuilt anyway.
    const int oldMiddle = oldCount - head - tail;
    const int newMiddle = newCount - head - tail;
    if (oldMiddle > 0) {
        beginRemoveRows({}, head, head + oldMiddle - 1);
        // The change happens between beginRemoveRows and endRemoveRows, as QAbstractItemModel
        // requires.
        m_rows.remove(head, oldMiddle);
        endRemoveRows();
    }
    if (newMiddle > 0) {
        beginInsertRows({}, head, head + newMiddle - 1);
        for (int i = 0; i < newMiddle; ++i)
            m_rows.insert(head + i, rows.at(head + i));
        endInsertRows();
    }
    // Prefix and suffix rows keep their keys but may differ in value. The suffix starts at head +
    // newMiddle, which after the insertion is the same index in m_rows and in the new list.
    replaceValues(0, rows.mid(0, head));
    replaceValues(head + newMiddle, rows.mid(head + newMiddle));
    // countChanged fires only when the size actually changed, not when values or keys were
    // replaced one for one.
    if (count() != oldCount)
        emit countChanged();
}

void StudioDashboardRows::replaceValues(int first, const QList<Row> &rows)
{
    for (int i = 0; i < rows.size(); ++i) {
        Row &stored = m_rows[first + i];
        // Unchanged rows emit nothing, so their delegates are not refreshed.
        if (stored == rows.at(i))
            continue;
        stored = rows.at(i);
        const QModelIndex at = index(first + i);
        // No roles are passed, so views treat every role of the row as changed.
        emit dataChanged(at, at);
    }
}

int StudioDashboardRows::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent has no children.
    return parent.isValid() ? 0 : count();
}

QVariant StudioDashboardRows::data(const QModelIndex &index, int role) const
{
    // An invalid or out-of-range index gives an empty QVariant instead of an access.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case KindRole:
        return row.kind;
    case KeyRole:
        return row.key;
    case FirstInSectionRole:
        return row.firstInSection;
    case ItemIdRole:
        return row.itemId;
    case ArtRole:
        return row.art;
    case TitleRole:
        return row.title;
    case SubtitleRole:
        return row.subtitle;
    case RatingAvgRole:
        return row.ratingAvg;
    case IsPublicRole:
        return row.isPublic;
    default:
        return {};
    }
}

QHash<int, QByteArray> StudioDashboardRows::roleNames() const
{
    return {
        {KindRole, "kind"},
        {KeyRole, "key"},
        {FirstInSectionRole, "firstInSection"},
        {ItemIdRole, "itemId"},
        {ArtRole, "art"},
        {TitleRole, "title"},
        {SubtitleRole, "subtitle"},
        {RatingAvgRole, "ratingAvg"},
        {IsPublicRole, "isPublic"},
    };
}

} // namespace kestro
