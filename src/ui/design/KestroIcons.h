#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kestro::design {

// How one symbol name of the screens is drawn. Either a Material Icons ligature (optionally
// mirrored, for symbols that face the other way) or one of the marks drawn here as a vector
// (`vectorPath`, SVG path data in a 24 by 24 box, filled with the icon's colour) or an image
// resource (`image`, drawn in its own colours).
struct IconGlyph {
    QString ligature;
    bool mirrored = false;
    QString vectorPath;
    QString image;
};

// The one table from symbol names to glyphs. Unknown names give nothing.
std::optional<IconGlyph> iconFor(const QString &symbol);

// Every symbol name the table knows, for tests and the gallery.
QStringList knownIconSymbols();

} // namespace kestro::design
