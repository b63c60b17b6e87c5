#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>

#include <array>

namespace kestro {

// An art value is the one text every cover, artwork and avatar field holds: an image URL, a
// path in the backend's public storage, or a colour text. These rules are shared by the art
// and avatar views and by screens that paint their own gradients from an art value.
class ArtValue {
public:
    // The image an art value names, or an empty URL when it names none (colour texts, bare
    // words, the empty text, texts that do not parse as a URL).
    static QUrl imageUrl(const QString &art);
    // Same, against an explicit backend base URL (imageUrl() uses Config::backendUrl()).
    static QUrl imageUrl(const QString &art, const QString &backendBaseUrl);
    static bool hasImageUrl(const QString &art) { return !imageUrl(art).isEmpty(); }

    // Every "#" followed by six hexadecimal digits, in order of appearance; empty when the
    // value holds none.
    static QList<QColor> hexColors(const QString &art);

    // The colours to paint a value with: its own "#" colours when it has at least two, else the
    // fallback palette chosen by paletteIndex(). Always two colours or more.
    static QList<QColor> gradientColors(const QString &art);

    // Stable across runs: FNV-1a (64 bit) over the UTF-8 bytes of the whole, untrimmed text.
    static quint64 paletteHash(const QString &text);
    static int paletteIndex(const QString &text) { return int(paletteHash(text) % 8u); }

    using Palette = std::array<QColor, 2>;
    static const std::array<Palette, 8> &fallbackPalettes();
};

} // namespace kestro
