/*
 * Text helpers for the rooms screens: equality and ordering that compare NFC forms, and the
 * occupancy label.
 */
#include "RoomsText.h"

#include <QList>

#include <algorithm>

namespace kestro::rooms {

bool sameText(const QString &a, const QString &b)
{
    // The plain comparison runs first, so identical strings skip normalisation.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool codePointLess(const QString &a, const QString &b)
{
    // UTF-16 order puts characters beyond U+FFFF before U+E000…U+FFFF; code points do not.
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    // A proper prefix sorts first, e.g. "Lo" before "Lofi".
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

QString occupancyText(qint64 occupied, qint64 capacity)
{
    return QString::number(occupied) + QLatin1Char('/') + QString::number(capacity);
}

} // namespace kestro::rooms
