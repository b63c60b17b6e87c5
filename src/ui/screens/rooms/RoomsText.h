#pragma once

#include <QString>

namespace kestro::rooms {

// Whether two texts are the same text: canonically equivalent ones count as equal ("é" written
// as one character or as "e" and the accent), letter case does not.
bool sameText(const QString &a, const QString &b);
// Ascending order of the texts' characters' code points (canonical forms compared).
bool codePointLess(const QString &a, const QString &b);
// "3/8": the numbers of the occupancy and the capacity, no spaces, no separators.
QString occupancyText(qint64 occupied, qint64 capacity);

} // namespace kestro::rooms
