/*
 * Paints the visualizer stage back to front: backdrop lights, a breathing glow, rings, a dot grid,
 * bars and a vignette, all derived from isPlaying, frameTime and the item's size. The backdrop and
 * dot grid depend only on size and pixel ratio, so backdrop() and dots() keep them as cached
 * images until those change. The glow, rings and bars are recomputed every frame from the static
 * level functions. The setters and resizing call update(), except for a new frameTime while at
 * rest.
 */
#include "PlayerVisualizerCanvas.h"

#include "DesignColours.h"

#include <QDateTime>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace kestro {

namespace {

using namespace design::colours;

constexpr double kTwoPi = 2 * std::numbers::pi;
// 1 January 2001 00:00:00 UTC in Unix seconds.
constexpr double kReferenceEpoch = 978307200.0;
// Dot-grid spacing in points; kDotReach is the distance from the centre at which a dot fades to
// nothing.
constexpr double kDotPitch = 22;
constexpr double kDotReach = 320;
constexpr double kBarGap = 3;
constexpr double kBarMargin = 24;
constexpr double kBarBaseline = 12;

// Resting diameter on a 420-point reference canvas, breathing period in seconds, and phase offset
// in cycles.
struct Ring {
    double diameter, period, phase;
};
constexpr Ring kRings[3] = {{140, 4, 0}, {230, 5.2, 0.4}, {320, 6.4, 0.8}};

QColor clear(const QColor &colour)
{
    return rgb(colour, 0);
}

QColor clear(QRgb value)
{
    return rgb(value, 0);
}

} // namespace

PlayerVisualizerCanvas::PlayerVisualizerCanvas(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setOpaquePainting(true);
    setFillColor(rgb(stage));
    setAntialiasing(true);
    // Decorative: pointer events pass through to whatever lies beneath.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

void PlayerVisualizerCanvas::setIsPlaying(bool playing)
{
    if (playing == m_isPlaying)
        return;
    m_isPlaying = playing;
    emit isPlayingChanged();
    update();
}

void PlayerVisualizerCanvas::setFrameTime(double seconds)
{
    if (seconds == m_frameTime)
        return;
    m_frameTime = seconds;
    emit frameTimeChanged();
    // The resting picture does not depend on the time.
    if (m_isPlaying)
        update();
}

double PlayerVisualizerCanvas::clockSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceEpoch;
}

// Each bar follows its own sine wave: p is a phase offset in 0…0.8 and q a period in 0.55…1.65 s,
// so the level stays within 0.35…1. Example: i = 1 gives p = 0.2 and q = 1.25, and at t = 0 the
// level is 0.35 + 0.65 × 0.92 ≈ 0.95.
double PlayerVisualizerCanvas::barLevel(int i, bool playing, double t)
{
    if (!playing)
        return 0.2;
    const double p = double((11 * i) % 9) / 10;
    const double q = double((19 * i) % 12) / 10 + 0.55;
    return 0.35 + 0.65 * (0.5 + 0.5 * std::sin(kTwoPi * (t + p) / q));
}

// A tent shape that peaks at 0.8 for i = 24 and falls by 0.55/24 per bar to 0.25 at i = 0, so the
// middle bars stand tallest.
double PlayerVisualizerCanvas::barEnvelope(int i)
{
    return 0.25 + 0.55 * (1 - std::abs(i - 24) / 24.0);
}

// While playing, a ring swells by up to 4 % with its own period and phase; the diameter is then
// scaled from the 420-point reference to the smaller side m. Example: ring 0 at rest with m = 210
// gives 70. ring must be 0, 1 or 2.
double PlayerVisualizerCanvas::ringDiameter(int ring, bool playing, double t, double m)
{
    const Ring &r = kRings[ring];
    const double d = playing ? r.diameter * (1 + 0.04 * std::sin(kTwoPi * (t / r.period + r.phase)))
                             : r.diameter;
    return d * m / 420;
}

// Scale of the central glow: 0.9 at rest, otherwise a sine between 0.92 and 1.
double PlayerVisualizerCanvas::glowBreath(bool playing, double t)
{
    return playing ? 0.92 + 0.08 * (0.5 + 0.5 * std::sin(2.6179938779914944 * t)) : 0.9;
}

void PlayerVisualizerCanvas::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

// Rebuilt only when the pixel size or ratio changes: the stage colour with three radial lights,
// placed relative to the canvas and sized by its smaller side m.
const QImage &PlayerVisualizerCanvas::backdrop(const QSizeF &size, qreal dpr)
{
    const QSize pixels = (size * dpr).toSize();
    if (m_backdrop.size() == pixels && m_backdrop.devicePixelRatio() == dpr)
        return m_backdrop;
    m_backdrop = QImage(pixels, QImage::Format_RGB32);
    m_backdrop.setDevicePixelRatio(dpr);
    const double w = size.width();
    const double h = size.height();
    const double m = std::min(w, h);
    QPainter p(&m_backdrop);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(0, 0, w, h), rgb(stage));
    struct Light {
        QColor colour;
        QPointF centre;
        double radius;
    };
    const Light lights[] = {
        {rgb(accent(), 0.18), {0.5 * w, 0.7 * h}, 0.55 * m},
        {rgb(blue(), 0.12), {0.2 * w, 0.3 * h}, 0.4 * m},
        {rgb(violet, 0.10), {0.85 * w, 0.25 * h}, 0.35 * m},
    };
    for (const Light &light : lights) {
        if (light.radius <= 0)
            continue;
        QRadialGradient gradient(light.centre, light.radius);
        gradient.setColorAt(0, light.colour);
        QColor edge = light.colour;
        edge.setAlpha(0);
        gradient.setColorAt(1, edge);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawEllipse(light.centre, light.radius, light.radius);
    }
    return m_backdrop;
}

// The layer covers just the reach square around the centre, clipped to the canvas, and is keyed by
// pixel size, origin and ratio.
const QImage &PlayerVisualizerCanvas::dots(const QSizeF &size, qreal dpr)
{
    const double w = size.width();
    const double h = size.height();
    const QPointF c(w / 2, h / 2);
    // Only grid points nearer than 304 points to the centre draw; the layer covers just those.
    const QRectF reach = QRectF(c.x() - kDotReach, c.y() - kDotReach, 2 * kDotReach + 2, 2 * kDotReach + 2)
                             .intersected(QRectF(0, 0, w, h));
    const QPointF origin(std::floor(reach.left()), std::floor(reach.top()));
    const QSize pixels = (QSizeF(std::ceil(reach.right()) - origin.x(), std::ceil(reach.bottom()) - origin.y()) * dpr)
                             .toSize();
    if (!m_dots.isNull() && m_dots.size() == pixels && m_dotsOrigin == origin && m_dots.devicePixelRatio() == dpr)
        return m_dots;
    m_dotsOrigin = origin;
    // At least 1 × 1, so an empty reach still yields a drawable image.
    m_dots = QImage(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    m_dots.setDevicePixelRatio(dpr);
    m_dots.fill(Qt::transparent);
    if (w <= 0 || h <= 0)
        return m_dots;
    QPainter p(&m_dots);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.translate(-origin);
    // The grid is anchored at the canvas's top-left corner, not the layer's, and opacity falls
    // linearly with distance. Example: a dot 160 points from the centre has f = 0.5 and opacity
    // 0.04.
    for (double x = 0; x < w; x += kDotPitch) {
        for (double y = 0; y < h; y += kDotPitch) {
            const double f = 1 - std::hypot(x - c.x(), y - c.y()) / kDotReach;
            if (f > 0.05) {
                p.setBrush(rgb(0xFFFFFF, 0.08 * f));
                p.drawEllipse(QRectF(x, y, 1.2, 1.2));
            }
        }
    }
    return m_dots;
}

void PlayerVisualizerCanvas::paint(QPainter *painter)
{
    drawFrame(*painter, QSizeF(width(), height()));
}

void PlayerVisualizerCanvas::drawFrame(QPainter &painter, const QSizeF &size)
{
    const double w = size.width();
    const double h = size.height();
    if (w <= 0 || h <= 0)
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    const double m = std::min(w, h);
    const QPointF c(w / 2, h / 2);
    const bool playing = m_isPlaying;
    const double t = m_frameTime;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // 1-2. Base and colour lights.
    painter.drawImage(QPointF(0, 0), backdrop(size, dpr));

    // 3. Central glow.
    const double r = 0.28 * m * glowBreath(playing, t);
    if (r > 0) {
        // The core is stronger while playing. The gradient fades from a focal disc of radius 8 out
        // to clear at r; when r ≤ 8 that disc would not fit, so a flat disc is drawn instead.
        const QColor core = rgb(accent(), playing ? 0.22 : 0.10);
        if (r > 8) {
            QRadialGradient gradient(c, r, c, 8);
            gradient.setColorAt(0, core);
            gradient.setColorAt(1, clear(accent()));
            painter.setBrush(gradient);
        } else {
            painter.setBrush(core);
        }
        painter.drawEllipse(c, r, r);
    }

    // 4. Rings.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(rgb(0xFFFFFF, 0.06), 1));
    for (int k = 0; k < 3; ++k) {
        const double radius = ringDiameter(k, playing, t, m) / 2;
        painter.drawEllipse(c, radius, radius);
    }
    painter.setPen(Qt::NoPen);

    // 5. Dot grid.
    const QImage &dotLayer = dots(size, dpr);
    painter.drawImage(m_dotsOrigin, dotLayer);

    // 6. Bars.
    const double bw = std::max((w - 2 * kBarMargin - (barCount - 1) * kBarGap) / barCount, 2.0);
    // The width shares the space between the margins among 48 bars and 47 gaps, with a minimum of
    // 2 points, and the loop stops at the right edge. Example: w = 600 gives (600 − 48 − 141) / 48
    // ≈ 8.56.
    for (int i = 0; i < barCount; ++i) {
        const double x = kBarMargin + i * (bw + kBarGap);
        if (x >= w)
            break;
        // A bar reaches up to 48 % of the height, shaped by envelope and level, and stands on a
        // baseline 12 points above the bottom; it is never less than 2 points tall.
        const double H = 0.48 * h * barEnvelope(i) * barLevel(i, playing, t);
        const QRectF rect(x, (h - kBarBaseline) - H, bw, std::max(H, 2.0));
        QLinearGradient gradient(QPointF(rect.center().x(), rect.bottom()), QPointF(rect.center().x(), rect.top()));
        gradient.setColorAt(0, rgb(accent(), 0.85));
        gradient.setColorAt(0.5, rgb(orange(), 0.35));
        gradient.setColorAt(1, rgb(0xFFFFFF, 0.15));
        QPainterPath bar;
        // Capped at 2 and at half of each side, so thin or short bars still round validly.
        const double radius = std::min({2.0, rect.width() / 2, rect.height() / 2});
        bar.addRoundedRect(rect, radius, radius);
        painter.fillPath(bar, gradient);
    }

    // 7. Vignette: only its two bands are not clear.
    QLinearGradient vignette(QPointF(0, 0), QPointF(0, h));
    // Both bands sample one full-height gradient: the top fades down from 0.55 opacity and the
    // bottom rises to 0.75.
    vignette.setColorAt(0, rgb(stage, 0.55));
    vignette.setColorAt(0.28, clear(stage));
    vignette.setColorAt(0.72, clear(stage));
    vignette.setColorAt(1, rgb(stage, 0.75));
    painter.fillRect(QRectF(0, 0, w, 0.28 * h), vignette);
    painter.fillRect(QRectF(0, 0.72 * h, w, h - 0.72 * h), vignette);

    painter.restore();
}

} // namespace kestro
