#pragma once

#include <QColor>

// The colours the painted items draw with, as plain values for C++ painting code.
namespace kestro::design::colours {

inline QColor rgb(QRgb value, qreal opacity = 1.0)
{
    QColor c = QColor::fromRgb(value);
    c.setAlphaF(float(opacity));
    return c;
}

inline constexpr QRgb background = 0x0C0D10;
inline constexpr QRgb textPrimary = 0xF2F3F5;
inline constexpr QRgb accent = 0xFF6952;
inline constexpr QRgb accentLight = 0xFF8A70;
inline constexpr QRgb orange = 0xFF9A4A;
inline constexpr QRgb yellow = 0xFFC94A;
inline constexpr QRgb green = 0x4AC89B;
inline constexpr QRgb pink = 0xFF6E9A;
inline constexpr QRgb blue = 0x6E8BFF;
inline constexpr QRgb violet = 0xB96EFF;
inline constexpr QRgb stage = 0x0A0B0E;

} // namespace kestro::design::colours
