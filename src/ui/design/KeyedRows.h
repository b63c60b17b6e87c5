#pragma once

#include <QList>
#include <QSet>
#include <QString>

namespace kestro {

// Brings a list model's `rows` to `next` one step at a time, matching rows by their key: rows no
// longer in `next` are removed, rows already there are moved into place and changed where they
// differ, new rows are inserted. Each step is made by the model's own callback (which also tells
// its views), so a view keeps its rows and where it stands instead of being reset. The callbacks
// edit `rows`: remove(i), move(from, to) with from > to, insert(i, row) and change(i, row).
// Answers false and changes nothing when the keys of either list are not unique.
template <typename Row, typename KeyOf, typename Remove, typename Move, typename Insert, typename Change>
bool updateKeyedRows(const QList<Row> &rows, const QList<Row> &next, KeyOf keyOf, Remove remove, Move move,
                     Insert insert, Change change)
{
    QSet<QString> nextKeys;
    for (const Row &row : next)
        nextKeys.insert(keyOf(row));
    QSet<QString> keys;
    for (const Row &row : rows)
        keys.insert(keyOf(row));
    if (nextKeys.size() != next.size() || keys.size() != rows.size())
        return false;

    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        if (!nextKeys.contains(keyOf(rows.at(i))))
            remove(int(i));
    }
    for (qsizetype i = 0; i < next.size(); ++i) {
        const QString key = keyOf(next.at(i));
        if (i >= rows.size() || keyOf(rows.at(i)) != key) {
            qsizetype from = -1;
            for (qsizetype j = i + 1; j < rows.size() && from < 0; ++j) {
                if (keyOf(rows.at(j)) == key)
                    from = j;
            }
            if (from < 0) {
                insert(int(i), next.at(i));
                continue;
            }
            move(int(from), int(i));
        }
        if (!(rows.at(i) == next.at(i)))
            change(int(i), next.at(i));
    }
    return true;
}

} // namespace kestro
