#pragma once

#include "KestroTokens.h"

#include <QColor>

// Colours for the C++ painting code: the tokens, plus the few literal colours the painted
// items use that are no token.
namespace kestro::design::colours {

using namespace kestro::design::tokens;

inline QColor rgb(const QColor &colour, qreal opacity = 1.0)
{
    return withOpacity(colour, opacity);
}

inline QColor rgb(QRgb value, qreal opacity = 1.0)
{
    return rgb(QColor::fromRgb(value), opacity);
}

// The violet of the fallback palettes and the visualizer's third light.
inline constexpr QRgb violet = 0xB96EFF;
// The visualizer's stage, a shade darker than the page background.
inline constexpr QRgb stage = 0x0A0B0E;

} // namespace kestro::design::colours
