#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kestro {

// The brand mark: a four-point star with three motion streaks to its lower left, drawn from
// fixed paths on a 64-unit grid scaled to the smaller side and anchored at the top-left.
class KestroMarkCanvas : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit KestroMarkCanvas(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;

    // Draws the mark into a canvas of `size`, with (0, 0) at the canvas's top-left.
    static void drawMark(QPainter &painter, const QSizeF &size);
};

} // namespace kestro
