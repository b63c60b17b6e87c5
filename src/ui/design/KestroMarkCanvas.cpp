/*
 * Draws the brand mark. paint passes the item's current size to drawMark, which is static so that
 * any QPainter can use it, not just this item. drawMark scales a 64-unit design grid by the
 * smaller side and fills a four-curve star with a gradient that spans the canvas. It then adds
 * three rounded streaks of rising width and falling opacity. The painter state is saved and
 * restored around the drawing.
 */
#include "KestroMarkCanvas.h"

#include "DesignColours.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace kestro {

KestroMarkCanvas::KestroMarkCanvas(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void KestroMarkCanvas::paint(QPainter *painter)
{
    drawMark(*painter, QSizeF(width(), height()));
}

void KestroMarkCanvas::drawMark(QPainter &painter, const QSizeF &size)
{
    using namespace design::colours;
    // For example, a 128×96 canvas gives s = 1.5, so the star's top point (40, 10) lands at (60,
    // 15).
    const qreal s = std::min(size.width(), size.height()) / 64.0;
    // A zero or negative side draws nothing.
    if (s <= 0)
        return;
    const auto at = [s](qreal x, qreal y) { return QPointF(x * s, y * s); };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath star(at(40, 10));
    star.cubicTo(at(41.6, 21), at(47, 26.4), at(58, 28));
    star.cubicTo(at(47, 29.6), at(41.6, 35), at(40, 46));
    star.cubicTo(at(38.4, 35), at(33, 29.6), at(22, 28));
    star.cubicTo(at(33, 26.4), at(38.4, 21), at(40, 10));
    star.closeSubpath();
    // The gradient spans the whole canvas, not just the star.
    QLinearGradient gradient(QPointF(0, 0), QPointF(size.width(), size.height()));
    gradient.setColorAt(0, rgb(accent()));
    gradient.setColorAt(1, rgb(orange()));
    painter.fillPath(star, gradient);

    struct Streak {
        qreal left, top, width;
        QColor colour;
    };
    const Streak streaks[] = {
        {6, 26.5, 10, rgb(accent(), 0.85)},
        {10, 35, 14, rgb(accentLight(), 0.5)},
        {16, 43.5, 18, rgb(orange(), 0.3)},
    };
    for (const Streak &streak : streaks) {
        QPainterPath path;
        // Each streak is 3 grid units tall, with corners of half that height so its ends are fully
        // round.
        path.addRoundedRect(QRectF(at(streak.left, streak.top), at(streak.left + streak.width, streak.top + 3)),
                            1.5 * s, 1.5 * s);
        painter.fillPath(path, streak.colour);
    }
    // restore undoes the antialiasing hint set above, leaving the caller's painter as it was.
    painter.restore();
}

} // namespace kestro
