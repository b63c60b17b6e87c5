/*
 * Defines the design palette and the QML object that hands it and the icon lookups to screens.
 * Each colour token is a function returning a function-local static QColor made by the rgb helper,
 * so it is built once on first read. KestroTokens wraps these, the font family names and iconFor.
 * ensureIconFont decides once whether the Material Icons family can be used, first from the
 * installed families and then by loading a font file from a fixed path. Its cached answer is what
 * iconGlyph uses to decide whether to return a ligature or nothing.
 */
#include "KestroTokens.h"

#include "base/Log.h"
#include "KestroIcons.h"

#include <QFile>
#include <QFontDatabase>
#include <QUrl>

namespace kestro::design::tokens {

namespace {
// The opacity defaults to 1, so a token with three components is opaque.
QColor rgb(int r, int g, int b, double opacity = 1.0)
{
    QColor c(r, g, b);
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}
} // namespace

// Function-local statics: each token is made once, on first read, thread-safely.
#define KESTRO_TOKEN(name, ...)                                                                    \
    QColor name()                                                                                  \
    {                                                                                              \
        static const QColor value = rgb(__VA_ARGS__);                                              \
        return value;                                                                              \
    }

// Each line expands to a function of that name whose body returns its own static value.
KESTRO_TOKEN(background, 0x0C, 0x0D, 0x10)
KESTRO_TOKEN(surface, 0x14, 0x16, 0x1B)
KESTRO_TOKEN(raisedSurface, 0x18, 0x1B, 0x21)
KESTRO_TOKEN(sunkenSurface, 0x12, 0x14, 0x18)
KESTRO_TOKEN(textPrimary, 0xF2, 0xF3, 0xF5)
KESTRO_TOKEN(textSecondary, 0xB9, 0xBE, 0xC9)
KESTRO_TOKEN(textMuted, 0x8A, 0x8F, 0x9B)
KESTRO_TOKEN(textFaint, 0x5A, 0x5F, 0x6B)
KESTRO_TOKEN(accent, 0xFF, 0x69, 0x52)
KESTRO_TOKEN(accentLight, 0xFF, 0x8A, 0x70)
KESTRO_TOKEN(orange, 0xFF, 0x9A, 0x4A)
KESTRO_TOKEN(yellow, 0xFF, 0xC9, 0x4A)
KESTRO_TOKEN(green, 0x4A, 0xC8, 0x9B)
KESTRO_TOKEN(pink, 0xFF, 0x6E, 0x9A)
KESTRO_TOKEN(blue, 0x6E, 0x8B, 0xFF)
KESTRO_TOKEN(hairline, 0xFF, 0xFF, 0xFF, 0.06)
KESTRO_TOKEN(hairlineStrong, 0xFF, 0xFF, 0xFF, 0.10)
KESTRO_TOKEN(divider, 0xFF, 0xFF, 0xFF, 0.14)
KESTRO_TOKEN(barBackground, 0x12, 0x14, 0x19, 0.95)
KESTRO_TOKEN(cardTop, 0x16, 0x18, 0x1E)
KESTRO_TOKEN(cardBottom, 0x13, 0x15, 0x1A)
KESTRO_TOKEN(accentGlow, 0xFF, 0x69, 0x52, 0.28)

#undef KESTRO_TOKEN

QList<QColor> brandGradientStops()
{
    // Built on the first call from the two token functions, and the same list is returned
    // afterwards.
    static const QList<QColor> stops{accent(), orange()};
    return stops;
}

QColor withOpacity(const QColor &color, double opacity)
{
    QColor c = color;
    // Opacity is bounded first: 1.4 becomes 1 and −0.2 becomes 0.
    c.setAlphaF(static_cast<float>(qBound(0.0, opacity, 1.0)));
    return c;
}

} // namespace kestro::design::tokens

namespace {

const QString kTextFamily = QStringLiteral("Noto Sans CJK JP");
const QString kMonoFamily = QStringLiteral("DejaVu Sans Mono");
const QString kIconFamily = QStringLiteral("Material Icons");
// Where Debian's fonts-material-design-icons-iconfont puts the font; used when fontconfig does
// not list the family (a sandbox or a minimal image without the font cache).
const QString kIconFontPath =
    QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");

bool ensureIconFont()
{
    // The lambda runs only once, so the font is added and the warning logged at most once. Every
    // later call returns the stored answer.
    static const bool available = [] {
        if (QFontDatabase::families().contains(kIconFamily))
            return true;
        // addApplicationFont returns a negative id when loading fails, which falls through to the
        // warning.
        if (QFile::exists(kIconFontPath) && QFontDatabase::addApplicationFont(kIconFontPath) >= 0)
            return true;
        qCWarning(kestro::log::design) << "Material Icons font not found; icons are left blank";
        return false;
    }();
    return available;
}

} // namespace

KestroTokens::KestroTokens(QObject *parent)
    : QObject(parent)
{
    // Calling it here registers the font before QML reads iconFontFamily or asks for glyphs.
    ensureIconFont();
}

QVariantList KestroTokens::brandGradient() const
{
    QVariantList out;
    for (const QColor &c : kestro::design::tokens::brandGradientStops())
        out.append(c);
    return out;
}

QString KestroTokens::fontFamily() const { return kTextFamily; }
QString KestroTokens::monoFontFamily() const { return kMonoFamily; }
QString KestroTokens::iconFontFamily() const { return kIconFamily; }
bool KestroTokens::iconFontAvailable() const { return ensureIconFont(); }

QColor KestroTokens::alpha(const QColor &color, double opacity) const
{
    return kestro::design::tokens::withOpacity(color, opacity);
}

QString KestroTokens::iconGlyph(const QString &symbol) const
{
    const auto glyph = kestro::design::iconFor(symbol);
    if (!glyph) {
        // This logs on every call with an unknown name, unlike the one-time font warning.
        qCWarning(kestro::log::design) << "no icon for symbol" << symbol;
        return {};
    }
    // Without the font the ligature would show as its plain name; draw nothing instead.
    return ensureIconFont() ? glyph->ligature : QString();
}

bool KestroTokens::iconMirrored(const QString &symbol) const
{
    const auto glyph = kestro::design::iconFor(symbol);
    // An unknown symbol counts as not mirrored.
    return glyph && glyph->mirrored;
}

QUrl KestroTokens::iconImage(const QString &symbol) const
{
    const auto glyph = kestro::design::iconFor(symbol);
    // Entries without an image resource return an empty QUrl rather than a URL built from an empty
    // string.
    return glyph && !glyph->image.isEmpty() ? QUrl(glyph->image) : QUrl();
}

QString KestroTokens::iconPath(const QString &symbol) const
{
    const auto glyph = kestro::design::iconFor(symbol);
    // Ligature and image entries carry an empty vectorPath, so only vector marks return path data.
    return glyph ? glyph->vectorPath : QString();
}
