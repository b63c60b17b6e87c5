/*
 * Paints the login backdrop: the background colour, then two radial glows offset from the centre,
 * all clipped to a rounded rectangle. Every setter goes through assign(), which stores only a
 * differing value and emits changed. The constructor ties changed to update(), so any property
 * change repaints.
 */
#include "LoginBackdrop.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace kestro {

namespace {

struct Glow {
    QPointF offset;    // of the circle's centre from the page's centre
    qreal diameter;
    qreal blur;
};

// A circle of the colour, blurred by `blur`: full strength inside radius - blur, fading out by
// radius + blur.
void paintGlow(QPainter *painter, QPointF centre, const Glow &glow, const QColor &color)
{
    // Example: the upper glow has radius 240 and blur 100, so outer is 340 and the stops fall at
    // 0.41 (full), 0.71 (half) and 1 (clear). max keeps the first stop valid when blur exceeds the
    // radius.
    const qreal radius = glow.diameter / 2;
    const qreal outer = radius + glow.blur;
    QRadialGradient gradient(centre + glow.offset, outer);
    QColor clear = color;
    clear.setAlphaF(0);
    gradient.setColorAt(0, color);
    gradient.setColorAt(std::max<qreal>(0, (radius - glow.blur) / outer), color);
    QColor half = color;
    half.setAlphaF(color.alphaF() / 2);
    gradient.setColorAt(radius / outer, half);
    gradient.setColorAt(1, clear);
    painter->fillRect(QRectF(centre + glow.offset - QPointF(outer, outer), QSizeF(2 * outer, 2 * outer)), gradient);
}

} // namespace

LoginBackdrop::LoginBackdrop(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &LoginBackdrop::changed, this, [this] { update(); });
}

template <typename T>
void LoginBackdrop::assign(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

void LoginBackdrop::setBackgroundColor(const QColor &color) { assign(m_background, color); }
void LoginBackdrop::setUpperGlowColor(const QColor &color) { assign(m_upperGlow, color); }
void LoginBackdrop::setLowerGlowColor(const QColor &color) { assign(m_lowerGlow, color); }
void LoginBackdrop::setCornerRadius(qreal radius) { assign(m_cornerRadius, radius); }

void LoginBackdrop::paint(QPainter *painter)
{
    const QRectF bounds(0, 0, width(), height());
    QPainterPath shape;
    shape.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(shape);
    painter->fillRect(bounds, m_background);
    const QPointF centre = bounds.center();
    // Offsets and sizes are fixed in points whatever the item's size; the clip cuts off anything
    // that falls outside.
    paintGlow(painter, centre, Glow{QPointF(260, -220), 480, 100}, m_upperGlow);
    paintGlow(painter, centre, Glow{QPointF(-240, 260), 420, 90}, m_lowerGlow);
}

} // namespace kestro
