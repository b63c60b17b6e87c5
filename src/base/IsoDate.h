#pragma once

#include <QDateTime>
#include <QStringView>

#include <optional>

namespace kestro {

// Parses an ISO 8601 timestamp with a time zone ("Z", "+09:00", "+0900", "+09"), trying the form
// with fractional seconds (1 to 9 digits) first and the plain form second. The result is in UTC.
std::optional<QDateTime> parseIsoDate(QStringView text);

// Writes "yyyy-MM-ddTHH:mm:ssZ" in UTC.
QString formatIsoDate(const QDateTime &date);

} // namespace kestro
