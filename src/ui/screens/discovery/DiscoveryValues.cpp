/*
 * Turns sets of profile ids into sorted, braceless text lists for QML.
 */
#include "DiscoveryValues.h"

#include <algorithm>

namespace kestro::discovery {

QStringList idTexts(const QSet<QUuid> &ids)
{
    QStringList texts;
    texts.reserve(ids.size());
    for (const QUuid &id : ids)
        texts.append(id.toString(QUuid::WithoutBraces));
    // Sorting removes QSet's arbitrary iteration order.
    std::sort(texts.begin(), texts.end());
    return texts;
}

} // namespace kestro::discovery
