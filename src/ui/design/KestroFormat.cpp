#include "KestroFormat.h"

#include <cmath>
#include <limits>

namespace kestro::design::format {

namespace {

// The integer nearest to `value` within [lo, hi], decided in floating point first so that no
// out-of-range or non-finite value is ever converted (that conversion is undefined behaviour).
qint64 clampToInteger(double value, qint64 lo, qint64 hi)
{
    if (std::isnan(value))
        return 0;
    if (value <= double(lo))
        return lo;
    if (value >= double(hi))
        return hi;
    return static_cast<qint64>(value);
}

} // namespace

QString playCountText(qint64 count)
{
    if (count < 1000)
        return QString::number(count);
    if (count < 10000)
        return QString::asprintf("%.1fK", double(count) / 1000.0);
    return QString::asprintf("%.1f", double(count) / 10000.0) + QStringLiteral("万");
}

QString durationText(double seconds)
{
    // 2^53 keeps every whole second exact while the division below stays in range.
    constexpr qint64 kLargest = qint64(1) << 53;
    const qint64 whole = clampToInteger(std::trunc(seconds), 0, kLargest);
    return QString::asprintf("%lld:%02lld", static_cast<long long>(whole / 60), static_cast<long long>(whole % 60));
}

int starCount(double rating)
{
    // std::round rounds halves away from zero: 2.5 → 3, -2.5 → -3 (then 0).
    return static_cast<int>(clampToInteger(std::round(rating), 0, 5));
}

QString ratingText(double rating)
{
    if (!std::isfinite(rating))
        return QStringLiteral("0.0");
    return QString::asprintf("%.1f", rating);
}

QString integerText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::Short:
        return QString::number(value.toLongLong());
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::ULong:
        return QString::number(value.toULongLong());
    default:
        break;
    }
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return QStringLiteral("0");
    return QString::number(clampToInteger(std::trunc(d), std::numeric_limits<qint64>::min(),
                                          std::numeric_limits<qint64>::max()));
}

QString captionText(const QString &text)
{
    // QString::toUpper uses the Unicode default case mapping, not the user's locale (no Turkish i).
    return text.toUpper();
}

} // namespace kestro::design::format

QString KestroFormat::playCountText(const QVariant &count) const
{
    bool ok = false;
    const double d = count.toDouble(&ok);
    if (count.typeId() == QMetaType::LongLong || count.typeId() == QMetaType::Int)
        return kestro::design::format::playCountText(count.toLongLong());
    if (!ok || !std::isfinite(d))
        return kestro::design::format::playCountText(0);
    // Beyond the qint64 range the exact count no longer matters for a "万" text.
    constexpr double kMax = 9.0e18;
    const double bounded = std::clamp(std::trunc(d), -kMax, kMax);
    return kestro::design::format::playCountText(static_cast<qint64>(bounded));
}
