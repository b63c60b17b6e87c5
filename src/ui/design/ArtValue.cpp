/*
 * Turns an art value into either an image URL or gradient colours: imageUrl accepts absolute
 * http(s) URLs, refuses colour texts and resolves values holding a slash or dot as public-storage
 * paths under the backend URL, while gradientColors uses the value's own hex colours or a fallback
 * pair picked by hashing the text.
 */
#include "ArtValue.h"

#include "DesignColours.h"
#include "base/Config.h"

#include <QRegularExpression>

namespace kestro {

namespace {

const QString kPublicObjectPath = QStringLiteral("/storage/v1/object/public/");

QString trimmedSlashes(const QString &base)
{
    qsizetype from = 0;
    qsizetype to = base.size();
    while (from < to && base.at(from) == u'/')
        ++from;
    while (to > from && base.at(to - 1) == u'/')
        --to;
    return base.mid(from, to - from);
}

// Tolerant parsing escapes blanks and other characters a URL cannot hold instead of refusing
// the value; a URL that still does not parse (or has no host) names no image.
QUrl parsedUrl(const QString &text)
{
    QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url;
}

} // namespace

QUrl ArtValue::imageUrl(const QString &art)
{
    return imageUrl(art, Config::backendUrl());
}

QUrl ArtValue::imageUrl(const QString &art, const QString &backendBaseUrl)
{
    const QString value = art.trimmed();
    if (value.isEmpty())
        return {};
    // Absolute addresses are used as given once they parse; no backend or bucket is added.
    if (value.startsWith(u"http://") || value.startsWith(u"https://"))
        return parsedUrl(value);

    const QString lower = value.toLower();
    // Colour texts name no image even when they contain a slash or dot.
    if (lower.contains(u"gradient") || value.startsWith(u'#') || lower.startsWith(u"rgb"))
        return {};

    if (value.contains(u'/') || value.contains(u'.')) {
        const QString base = trimmedSlashes(backendBaseUrl);
        const bool hasBucket = value.startsWith(u"covers/") || value.startsWith(u"tracks/")
            || value.startsWith(u"avatars/");
        const QString bucket = hasBucket ? QString() : QStringLiteral("covers/");
        return parsedUrl(base + kPublicObjectPath + bucket + value);
    }
    return {};
}

QList<QColor> ArtValue::hexColors(const QString &art)
{
    // Without either marker the value holds no colours, so the expression is not run.
    if (!art.contains(u"gradient") && !art.contains(u'#'))
        return {};
    static const QRegularExpression hex(QStringLiteral("#([0-9A-Fa-f]{6})"));
    QList<QColor> colours;
    for (auto it = hex.globalMatch(art); it.hasNext();) {
        const auto match = it.next();
        const uint value = match.capturedView(1).toUInt(nullptr, 16);
        // The six digits fill only the red, green and blue bytes; the top byte makes each colour
        // opaque.
        colours.append(QColor::fromRgb(QRgb(0xFF000000u | value)));
    }
    return colours;
}

QList<QColor> ArtValue::gradientColors(const QString &art)
{
    QList<QColor> own = hexColors(art);
    // A single colour is no gradient, so values with fewer than two fall back to a palette.
    if (own.size() > 1)
        return own;
    // paletteIndex is the hash modulo 8, always within the eight palettes.
    const Palette &palette = fallbackPalettes()[size_t(paletteIndex(art))];
    return {palette[0], palette[1]};
}

quint64 ArtValue::paletteHash(const QString &text)
{
    // Unsigned arithmetic: wrapping is defined, and the index needs no absolute value (which
    // overflows for the most negative signed hash).
    quint64 hash = 14695981039346656037ull;
    const QByteArray bytes = text.toUtf8();
    for (const char byte : bytes) {
        hash ^= quint64(quint8(byte));
        hash *= 1099511628211ull;
    }
    return hash;
}

const std::array<ArtValue::Palette, 8> &ArtValue::fallbackPalettes()
{
    using namespace design::colours;
    static const std::array<Palette, 8> palettes = {{
        {rgb(accent()), rgb(orange())},
        {rgb(orange()), rgb(yellow())},
        {rgb(pink()), rgb(accent())},
        {rgb(blue()), rgb(violet)},
        {rgb(green()), rgb(blue())},
        {rgb(0xFF6E9A), rgb(0xFF9A4A)},
        {rgb(0x4A8FFF), rgb(0x8A8F9B)},
        {rgb(0x6E8BFF), rgb(accentLight())},
    }};
    return palettes;
}

} // namespace kestro
