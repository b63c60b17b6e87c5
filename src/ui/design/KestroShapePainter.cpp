/*
 * Paints a rounded rectangle with an optional gradient fill and an optional inner stroke. Every
 * property is a MEMBER property that emits changed, and the constructor connects changed to
 * update. paint first fills the full bounds when colours are given, then strokes a path inset by
 * half the stroke width. Both shapes come from roundedPath, so the fill and the stroke share one
 * corner rule.
 */
#include "KestroShapePainter.h"

#include "ArtPainting.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>

KestroShapePainter::KestroShapePainter(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &KestroShapePainter::changed, this, [this] { update(); });
}

void KestroShapePainter::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, width(), height());
    auto roundedPath = [&](const QRectF &r) {
        // The radius shrinks by the inset so the stroke stays concentric with the fill. For
        // example, cornerRadius 12, width 100 and a stroke of 4 give an inset of 2 and a radius of
        // 12 − 2 = 10. The result is kept within 0 and half the shorter side.
        const qreal radius = std::clamp(m_cornerRadius - (bounds.width() - r.width()) / 2, 0.0,
                                        std::min(r.width(), r.height()) / 2);
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        return path;
    };

    if (!m_colors.isEmpty()) {
        QGradientStops gradientStops;
        const qsizetype n = m_colors.size();
        for (qsizetype i = 0; i < n; ++i) {
            // Without a stop, colours spread evenly: three colours give 0, 0.5 and 1, and a single
            // colour sits at 0.
            const qreal at = i < m_stops.size() ? m_stops.at(i).toReal() : (n == 1 ? 0.0 : qreal(i) / qreal(n - 1));
            gradientStops.append({std::clamp(at, 0.0, 1.0), m_colors.at(i).value<QColor>()});
        }
        QBrush brush;
        if (m_radial) {
            QRadialGradient g(bounds.center(), m_radialRadius);
            g.setStops(gradientStops);
            brush = QBrush(g);
        } else {
            // start and end are unit coordinates, multiplied by the item's size to give pixel
            // points.
            QLinearGradient g(QPointF(m_start.x() * width(), m_start.y() * height()),
                              QPointF(m_end.x() * width(), m_end.y() * height()));
            g.setStops(gradientStops);
            brush = QBrush(g);
        }
        painter->fillPath(roundedPath(bounds), brush);
    }

    if (m_strokeColor.alpha() > 0 && m_strokeWidth > 0) {
        QPen pen(m_strokeColor, m_strokeWidth);
        // Flat caps keep each dash at its given length; other caps would extend every dash past
        // its ends.
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        if (!m_dashPattern.isEmpty()) {
            QList<qreal> dashes;
            for (const QVariant &d : m_dashPattern)
                dashes.append(d.toReal() / m_strokeWidth); // QPen counts dashes in pen widths
            pen.setDashPattern(dashes);
            pen.setDashOffset(0);
        }
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        const qreal inset = m_strokeWidth / 2;
        painter->drawPath(roundedPath(bounds.adjusted(inset, inset, -inset, -inset)));
    }
}

QSGNode *KestroShapePainter::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    return kestro::artpaint::paintedNode(this, oldNode, [this](QPainter *painter) { paint(painter); });
}
