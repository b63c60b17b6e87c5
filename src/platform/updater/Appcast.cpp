/*
 * Parses an RSS update feed into release items and picks the newest one above a given version.
 * parseAppcast reads the XML in one pass and collects each unprefixed item's title, link,
 * enclosure and Sparkle-namespace version fields, then fills gaps from the enclosure when the item
 * closes. compareVersions turns dotted strings into number lists through segments. newestUpdate
 * uses it both to drop releases not above the current version and to keep the highest of the rest.
 */
#include "platform/updater/Appcast.h"

#include "base/Errors.h"

#include <QXmlStreamReader>

namespace kestro {

namespace {

const QString kSparkleNamespace = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

bool isSparkle(const QXmlStreamReader &reader, QLatin1String name)
{
    return reader.namespaceUri() == kSparkleNamespace && reader.name() == name;
}

QString sparkleAttribute(const QXmlStreamAttributes &attributes, const QString &name)
{
    return attributes.value(kSparkleNamespace, name).toString().trimmed();
}

// Keeps at most 15 leading digits per dot-separated part, so toLongLong cannot overflow qint64; a
// part with no leading digit counts as 0, so "2.0b3" gives [2, 0] and "beta" gives [0].
QList<qint64> segments(const QString &version)
{
    QList<qint64> numbers;
    for (const QString &part : version.trimmed().split(QLatin1Char('.'))) {
        qsizetype digits = 0;
        while (digits < part.size() && part.at(digits).isDigit() && digits < 15)
            ++digits;
        numbers.append(digits ? part.left(digits).toLongLong() : 0);
    }
    return numbers;
}

} // namespace

QList<AppcastItem> parseAppcast(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    QList<AppcastItem> items;
    bool sawRss = false;
    std::optional<AppcastItem> item;
    QString enclosureVersion;
    QString enclosureShortVersion;
    QUrl enclosureUrl;

    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            // The first start element must be the root rss; anything else rejects the whole
            // document before any item is read.
            if (!sawRss) {
                if (reader.name() != QLatin1String("rss"))
                    throw DecodeError(QStringLiteral("update feed: the document is not an RSS feed"));
                sawRss = true;
                continue;
            }
            // A new item discards any unfinished one and resets the enclosure fallbacks, so values
            // never carry over from a previous item.
            if (reader.name() == QLatin1String("item") && reader.namespaceUri().isEmpty()) {
                item.emplace();
                enclosureVersion.clear();
                enclosureShortVersion.clear();
                enclosureUrl.clear();
                continue;
            }
            // Elements outside an item, such as the channel's own title and link, are ignored.
            if (!item)
                continue;
            if (reader.namespaceUri().isEmpty() && reader.name() == QLatin1String("title")) {
                // readElementText consumes through the end tag, so no end-element event for these
                // fields reaches the item check below.
                item->title = reader.readElementText().trimmed();
            } else if (reader.namespaceUri().isEmpty() && reader.name() == QLatin1String("link")) {
                item->downloadPage = QUrl(reader.readElementText().trimmed());
            } else if (reader.namespaceUri().isEmpty() && reader.name() == QLatin1String("enclosure")) {
                const auto attributes = reader.attributes();
                enclosureVersion = sparkleAttribute(attributes, QStringLiteral("version"));
                enclosureShortVersion = sparkleAttribute(attributes, QStringLiteral("shortVersionString"));
                enclosureUrl = QUrl(attributes.value(QLatin1String("url")).toString().trimmed());
            } else if (isSparkle(reader, QLatin1String("version"))) {
                item->version = reader.readElementText().trimmed();
            } else if (isSparkle(reader, QLatin1String("shortVersionString"))) {
                item->displayVersion = reader.readElementText().trimmed();
            }
        } else if (reader.isEndElement() && item && reader.name() == QLatin1String("item")
                   && reader.namespaceUri().isEmpty()) {
            // Own elements win over enclosure attributes: display version falls back to the
            // enclosure's short version, then to the version itself; the page falls back to the
            // enclosure url.
            if (item->version.isEmpty())
                item->version = enclosureVersion;
            if (item->displayVersion.isEmpty())
                item->displayVersion = enclosureShortVersion.isEmpty() ? item->version : enclosureShortVersion;
            if (item->downloadPage.isEmpty())
                item->downloadPage = enclosureUrl;
            // An item that ends with no version from either source is dropped.
            if (!item->version.isEmpty())
                items.append(*item);
            item.reset();
        }
    }
    if (reader.hasError())
        throw DecodeError(QStringLiteral("update feed: %1 (line %2)").arg(reader.errorString()).arg(reader.lineNumber()));
    // Reached when the input ended without a reader error and without any start element.
    if (!sawRss)
        throw DecodeError(QStringLiteral("update feed: the document is empty"));
    return items;
}

int compareVersions(const QString &left, const QString &right)
{
    const QList<qint64> a = segments(left);
    const QList<qint64> b = segments(right);
    // Missing trailing segments count as 0; with [1, 10] against [1, 9] the second segment decides
    // and the result is 1.
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 x = a.value(i, 0);
        const qint64 y = b.value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

std::optional<AppcastItem> newestUpdate(const QList<AppcastItem> &items, const QString &currentVersion)
{
    std::optional<AppcastItem> newest;
    for (const AppcastItem &item : items) {
        if (compareVersions(item.version, currentVersion) <= 0)
            continue;
        // Replacing needs a strictly greater version, so among equal versions the first item in
        // feed order is kept.
        if (!newest || compareVersions(item.version, newest->version) > 0)
            newest = item;
    }
    return newest;
}

} // namespace kestro
