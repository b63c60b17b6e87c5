#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestro {

// Midnight UTC on 1 January of year 1: the date of a row whose time is absent or unreadable, so
// such rows sort after every dated one.
QDateTime distantPast();

// A row's timestamp: RFC 3339 date and time with a time zone, with fractional seconds or
// without; anything else (a bare date included) is the distant past.
QDateTime rowDate(const std::optional<QString> &text);

// The Japanese age of `date` seen from `now`, in whole minutes: "たった今", "5分前", "3時間前",
// "昨日", "4日前", "2週間前", "11ヶ月前", "2年前". A date after `now` is "たった今". No calendar,
// time zone or locale takes part.
QString relativeTime(const QDateTime &date, const QDateTime &now);

} // namespace kestro
