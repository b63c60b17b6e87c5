#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestro::design {

// The one dark palette. Values are fixed for the life of the process: they follow neither the
// desktop's appearance nor any setting, so every screen can name its colours by token.
namespace tokens {
QColor background();
QColor surface();
QColor raisedSurface();
QColor sunkenSurface();
QColor textPrimary();
QColor textSecondary();
QColor textMuted();
QColor textFaint();
QColor accent();
QColor accentLight();
QColor orange();
QColor yellow();
QColor green();
QColor pink();
QColor blue();
QColor hairline();
QColor hairlineStrong();
QColor divider();
QColor barBackground();
QColor cardTop();
QColor cardBottom();
QColor accentGlow();

// The brand gradient runs from the top-leading to the bottom-trailing corner through these stops.
QList<QColor> brandGradientStops();

// `color` with its alpha replaced by `opacity` (0…1).
QColor withOpacity(const QColor &color, double opacity);
} // namespace tokens

} // namespace kestro::design

// QML face of the palette, plus the font families every component asks for by name.
class KestroTokens : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor raisedSurface READ raisedSurface CONSTANT)
    Q_PROPERTY(QColor sunkenSurface READ sunkenSurface CONSTANT)
    Q_PROPERTY(QColor textPrimary READ textPrimary CONSTANT)
    Q_PROPERTY(QColor textSecondary READ textSecondary CONSTANT)
    Q_PROPERTY(QColor textMuted READ textMuted CONSTANT)
    Q_PROPERTY(QColor textFaint READ textFaint CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor accentLight READ accentLight CONSTANT)
    Q_PROPERTY(QColor orange READ orange CONSTANT)
    Q_PROPERTY(QColor yellow READ yellow CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor pink READ pink CONSTANT)
    Q_PROPERTY(QColor blue READ blue CONSTANT)
    Q_PROPERTY(QColor hairline READ hairline CONSTANT)
    Q_PROPERTY(QColor hairlineStrong READ hairlineStrong CONSTANT)
    Q_PROPERTY(QColor divider READ divider CONSTANT)
    Q_PROPERTY(QColor barBackground READ barBackground CONSTANT)
    Q_PROPERTY(QColor cardTop READ cardTop CONSTANT)
    Q_PROPERTY(QColor cardBottom READ cardBottom CONSTANT)
    Q_PROPERTY(QColor accentGlow READ accentGlow CONSTANT)
    // brandGradient: colours in order, from `brandGradientStart` to `brandGradientEnd` in unit
    // coordinates of the filled rectangle (top-leading to bottom-trailing).
    Q_PROPERTY(QVariantList brandGradient READ brandGradient CONSTANT)
    Q_PROPERTY(QPointF brandGradientStart READ brandGradientStart CONSTANT)
    Q_PROPERTY(QPointF brandGradientEnd READ brandGradientEnd CONSTANT)

    // Type: text in Noto Sans CJK JP, time labels in a monospaced face, icons from Material Icons.
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QString monoFontFamily READ monoFontFamily CONSTANT)
    Q_PROPERTY(QString iconFontFamily READ iconFontFamily CONSTANT)
    Q_PROPERTY(bool iconFontAvailable READ iconFontAvailable CONSTANT)

    // Layout: a page's content sits this far from each side of the content area.
    Q_PROPERTY(int pageMargin READ pageMargin CONSTANT)
    // Keyboard focus: the ring drawn around the focused control (only when focus came by keyboard).
    Q_PROPERTY(QColor focusRing READ focusRing CONSTANT)
    Q_PROPERTY(int focusRingWidth READ focusRingWidth CONSTANT)

public:
    explicit KestroTokens(QObject *parent = nullptr);

    QColor background() const { return kestro::design::tokens::background(); }
    QColor surface() const { return kestro::design::tokens::surface(); }
    QColor raisedSurface() const { return kestro::design::tokens::raisedSurface(); }
    QColor sunkenSurface() const { return kestro::design::tokens::sunkenSurface(); }
    QColor textPrimary() const { return kestro::design::tokens::textPrimary(); }
    QColor textSecondary() const { return kestro::design::tokens::textSecondary(); }
    QColor textMuted() const { return kestro::design::tokens::textMuted(); }
    QColor textFaint() const { return kestro::design::tokens::textFaint(); }
    QColor accent() const { return kestro::design::tokens::accent(); }
    QColor accentLight() const { return kestro::design::tokens::accentLight(); }
    QColor orange() const { return kestro::design::tokens::orange(); }
    QColor yellow() const { return kestro::design::tokens::yellow(); }
    QColor green() const { return kestro::design::tokens::green(); }
    QColor pink() const { return kestro::design::tokens::pink(); }
    QColor blue() const { return kestro::design::tokens::blue(); }
    QColor hairline() const { return kestro::design::tokens::hairline(); }
    QColor hairlineStrong() const { return kestro::design::tokens::hairlineStrong(); }
    QColor divider() const { return kestro::design::tokens::divider(); }
    QColor barBackground() const { return kestro::design::tokens::barBackground(); }
    QColor cardTop() const { return kestro::design::tokens::cardTop(); }
    QColor cardBottom() const { return kestro::design::tokens::cardBottom(); }
    QColor accentGlow() const { return kestro::design::tokens::accentGlow(); }
    QVariantList brandGradient() const;
    QPointF brandGradientStart() const { return {0.0, 0.0}; }
    QPointF brandGradientEnd() const { return {1.0, 1.0}; }

    static constexpr int pageMargin() { return 34; }
    QColor focusRing() const { return kestro::design::tokens::accentLight(); }
    static constexpr int focusRingWidth() { return 2; }

    QString fontFamily() const;
    QString monoFontFamily() const;
    QString iconFontFamily() const;
    bool iconFontAvailable() const;

    // `color` at `opacity` (0…1), for the literal "white at 4 %" style colours of the components.
    Q_INVOKABLE QColor alpha(const QColor &color, double opacity) const;
    // The Material Icons ligature for a symbol name; empty when the name is unknown.
    Q_INVOKABLE QString iconGlyph(const QString &symbol) const;
    // True for symbols drawn mirrored (a glyph facing the other way than the symbol).
    Q_INVOKABLE bool iconMirrored(const QString &symbol) const;
    // For marks no icon font has: the image resource, else an empty URL.
    Q_INVOKABLE QUrl iconImage(const QString &symbol) const;
    // For marks drawn as a vector in the icon's colour: SVG path data in a 24 by 24 box.
    Q_INVOKABLE QString iconPath(const QString &symbol) const;
};
