/*
 * Implements the derived views of a track and its hash, and builds public storage object URLs.
 * audioURL accepts a stored http(s) URL as is, after validation. Any other path goes to
 * publicStorageUrl, which joins the configured backend URL, the bucket and the percent-encoded
 * path segments.
 */
#include "models/Track.h"

#include "base/Config.h"
#include "models/Hashing.h"

#include <QLocale>
#include <QStringList>

namespace kestro {

QString Track::playCountText() const
{
    const qint64 n = playCount;
    // Below 1000 the plain number is shown. From 1000 one decimal of thousands is shown, e.g. 1234
    // gives "1.2K" and 9999 rounds to "10.0K". From 10000 one decimal of ten-thousands is shown,
    // e.g. 123456 gives "12.3" with the suffix.
    if (n < 1000)
        return QString::number(n);
    if (n < 10000)
        return QString::asprintf("%.1f", static_cast<double>(n) / 1000.0) + QLatin1Char('K');
    return QString::asprintf("%.1f", static_cast<double>(n) / 10000.0) + QStringLiteral("万");
}

std::optional<QUrl> Track::audioURL() const
{
    if (!audioPath || audioPath->isEmpty())
        return std::nullopt;
    const QString &path = *audioPath;
    if (path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"))) {
        // StrictMode parsing plus a non-empty host keeps a malformed stored URL from becoming
        // playable.
        const QUrl url(path, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            return std::nullopt;
        return url;
    }
    return publicStorageUrl(QStringLiteral("tracks"), path);
}

QString Track::createdAtText() const
{
    if (!createdAt)
        return {};
    // Converts to local time before formatting, so the date shown follows the device's time zone.
    return QLocale().toString(createdAt->toLocalTime(), QStringLiteral("yyyy.MM.dd"));
}

QString Track::creatorIdText() const
{
    return creatorID ? creatorID->toString(QUuid::WithoutBraces) : QString();
}

size_t qHash(const Track &t, size_t seed) noexcept
{
    // Each member is combined, matching the defaulted equality; optional members also hash their
    // presence.
    return hashing::Hasher(seed)
        .add(t.id)
        .add(t.title)
        .add(t.creatorID)
        .add(t.creatorName)
        .add(t.creatorHandle)
        .add(t.genre)
        .add(t.art)
        .add(t.audioPath)
        .add(t.durationSeconds)
        .add(t.playCount)
        .add(t.likeCount)
        .add(t.ratingAvg)
        .add(t.description)
        .add(t.isTrending)
        .add(t.isPublic)
        .add(t.createdAt)
        .add(t.creationOrigin)
        .result();
}

std::optional<QUrl> publicStorageUrl(const QString &bucket, const QString &path)
{
    QString base = Config::backendUrl();
    // Slashes are stripped from both ends of the base, so the fixed "/storage/..." part adds
    // exactly one separator.
    while (base.startsWith(QLatin1Char('/')))
        base.remove(0, 1);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);

    // Rows are written by other users: a path must not climb out of the bucket or smuggle a
    // query or fragment in, so every segment is encoded on its own and dot segments are refused.
    // Empty segments (a leading "/") are kept as stored.
    QByteArray encoded;
    const QStringList segments = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString &segment = segments[i];
        // "a/../b" gives none. Each kept segment is encoded on its own, so "?" or "#" inside a
        // segment becomes part of the object name: "x y/a.mp3" becomes "x%20y/a.mp3".
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return std::nullopt;
        if (i > 0)
            encoded += '/';
        encoded += QUrl::toPercentEncoding(segment);
    }

    const QByteArray text = base.toUtf8() + "/storage/v1/object/public/"
        + QUrl::toPercentEncoding(bucket) + '/' + encoded;
    const QUrl url = QUrl::fromEncoded(text, QUrl::StrictMode);
    // A backend URL without a scheme or host fails here and gives none.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace kestro
