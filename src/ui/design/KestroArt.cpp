/*
 * Exposes ArtValue's image and gradient rules to QML as a singleton; each method forwards to
 * ArtValue and wraps colours in QVariantList values that QML can read.
 */
#include "KestroArt.h"

#include "ArtValue.h"

namespace kestro {

QUrl KestroArt::imageUrl(const QString &art) const
{
    return ArtValue::imageUrl(art);
}

bool KestroArt::hasImageUrl(const QString &art) const
{
    return ArtValue::hasImageUrl(art);
}

QVariantList KestroArt::gradientColors(const QString &art) const
{
    QVariantList colours;
    for (const QColor &c : ArtValue::gradientColors(art))
        colours.append(c);
    return colours;
}

QVariantList KestroArt::fallbackPalettes() const
{
    QVariantList palettes;
    for (const auto &palette : ArtValue::fallbackPalettes())
        palettes.append(QVariant(QVariantList{palette[0], palette[1]}));
    return palettes;
}

} // namespace kestro
