#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace kestro {

// One release in an update feed (an RSS "appcast").
struct AppcastItem {
    QString title;
    QString version;        // compared with the app's version
    QString displayVersion; // shown to the user
    QUrl downloadPage;      // where the user gets it: the item's link, else its enclosure

    bool operator==(const AppcastItem &) const = default;
};

// Reads the items of an appcast: RSS 2.0 <item>s whose version comes from a sparkle:version
// element or the enclosure's sparkle:version attribute (display version likewise from
// sparkle:shortVersionString, defaulting to the version). Items without a version are skipped.
// Throws DecodeError when the document is not well-formed XML or not an RSS feed.
QList<AppcastItem> parseAppcast(const QByteArray &xml);

// Compares dotted versions segment by segment as numbers ("1.10" > "1.9"; "1.2" == "1.2.0");
// a segment counts by its leading digits. Negative, zero or positive like strcmp.
int compareVersions(const QString &left, const QString &right);

// The item with the highest version above `currentVersion`, if any.
std::optional<AppcastItem> newestUpdate(const QList<AppcastItem> &items, const QString &currentVersion);

} // namespace kestro
