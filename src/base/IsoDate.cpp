/*
 * Parses and writes ISO 8601 timestamps through regular expressions and QDateTime. The pattern
 * with a fraction is tried before the plain one, and each parsed result is converted to UTC.
 */
#include "base/IsoDate.h"

#include <QRegularExpression>

namespace kestro {

namespace {

std::optional<QDateTime> parse(QStringView text, bool withFraction)
{
    static const QRegularExpression fractional(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{1,9})(Z|[+-]\d{2}(?::?\d{2})?)$)"));
    static const QRegularExpression plain(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})()(Z|[+-]\d{2}(?::?\d{2})?)$)"));
    const auto match = (withFraction ? fractional : plain).match(text.toString());
    if (!match.hasMatch())
        return std::nullopt;

    const QDate date(match.capturedView(1).toInt(), match.capturedView(2).toInt(), match.capturedView(3).toInt());
    const int hour = match.capturedView(4).toInt();
    const int minute = match.capturedView(5).toInt();
    const int second = match.capturedView(6).toInt();
    int msec = 0;
    if (const auto fraction = match.capturedView(7); !fraction.isEmpty())
        msec = fraction.left(3).toString().leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(hour, minute, second, msec);
    // Rejects what the pattern allows but the calendar does not, such as 2023-02-30 or hour 25.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    int offsetSeconds = 0;
    const auto zone = match.capturedView(8);
    if (zone != u"Z") {
        const int sign = zone.front() == u'-' ? -1 : 1;
        // "+09:30" and "+0930" both give "0930", which is 34200 s, and "-05" gives -18000 s.
        QString digits = zone.mid(1).toString().remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() >= 4 ? digits.mid(2, 2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = sign * (hours * 3600 + minutes * 60);
    }
    QDateTime result(date, time, Qt::OffsetFromUTC, offsetSeconds);
    if (!result.isValid())
        return std::nullopt;
    return result.toUTC();
}

} // namespace

std::optional<QDateTime> parseIsoDate(QStringView text)
{
    if (auto withFraction = parse(text, true))
        return withFraction;
    return parse(text, false);
}

QString formatIsoDate(const QDateTime &date)
{
    // Milliseconds are dropped, so a parse-and-write round trip keeps whole seconds only.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

} // namespace kestro
