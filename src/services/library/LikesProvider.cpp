/*
 * Turns a set of track ids into a QVariantList in ascending order, so QML gets a stable order from
 * an unordered set.
 */
#include "services/library/LikesProvider.h"

#include <algorithm>

namespace kestro {

QVariantList LikesProvider::toList(const QSet<qint64> &ids)
{
    QList<qint64> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    QVariantList list;
    list.reserve(sorted.size());
    for (qint64 id : sorted)
        list.append(QVariant::fromValue(id));
    return list;
}

} // namespace kestro
