#include "services/reviews/ReviewDates.h"

#include "base/IsoDate.h"

namespace kestro {

QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

QDateTime rowDate(const std::optional<QString> &text)
{
    if (!text)
        return distantPast();
    return parseIsoDate(*text).value_or(distantPast());
}

QString relativeTime(const QDateTime &date, const QDateTime &now)
{
    // Whole minutes, the fraction cut toward zero (a future date gives 0 or less).
    const qint64 minutes = date.msecsTo(now) / 60000;
    const auto counted = [](qint64 count, const char *suffix) {
        return QString::number(count) + QString::fromUtf8(suffix);
    };
    if (minutes < 1)
        return QStringLiteral("たった今");
    if (minutes < 60)
        return counted(minutes, "分前");
    if (minutes < 1440)
        return counted(minutes / 60, "時間前");
    if (minutes < 2880)
        return QStringLiteral("昨日");
    if (minutes < 10080)
        return counted(minutes / 1440, "日前");
    if (minutes < 50400)
        return counted(minutes / 10080, "週間前");
    // Months of 30 days run on up to the first whole year of 365 days, so 360 to 364 days read
    // "12ヶ月前" rather than skipping to a year that has not passed yet.
    if (minutes < 525600)
        return counted(minutes / 43200, "ヶ月前");
    return counted(minutes / 525600, "年前");
}

} // namespace kestro
