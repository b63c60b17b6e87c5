#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRectF>

#include <functional>

class QPainter;
class QQuickItem;
class QSGNode;

// Drawing steps shared by the art and avatar views (and their shadow).
namespace kestro::artpaint {

// The circle inscribed in `frame`, or the rounded rectangle of `frame`.
QPainterPath clipShape(const QRectF &frame, bool circle, qreal cornerRadius);

// Fills `shape` with a linear gradient through `colours`, evenly spaced, from the top-left
// corner of `frame` to its bottom-right corner.
void fillGradient(QPainter &painter, const QPainterPath &shape, const QRectF &frame,
                  const QList<QColor> &colours);

// Fills `shape` with `image` scaled to cover `frame` with its aspect ratio kept and centred;
// whatever falls outside the shape is cut off.
void fillImage(QPainter &painter, const QPainterPath &shape, const QRectF &frame, const QImage &image);

// A ring `width` wide along the inside edge of the circle or rounded rectangle of `frame`.
void strokeInside(QPainter &painter, const QRectF &frame, bool circle, qreal cornerRadius,
                  qreal width, const QColor &colour);

// `text` in `font` at a fractional pixel size, as a path centred on `centre` by its line box.
QPainterPath centredText(const QString &text, QFont font, qreal pixelSize, const QPointF &centre);

// Blurs an 8-bit alpha image in place: three box passes approximating a Gaussian of `sigma`.
void blurAlpha(QImage &alpha, qreal sigma);

// The scene-graph node of a painted item drawn by `paint` (in item coordinates), for use as its
// updatePaintNode(): the picture is painted once into an image of the item's size in device
// pixels, which becomes the node's texture. A QQuickPaintedItem's own node keeps two pixmaps of
// that size under the software renderer (the one it paints and a copy its texture holds); this
// keeps one, and the texture of the last picture is released as soon as the next replaces it.
// Returns null (deleting `oldNode`) while the item has no window or no area.
QSGNode *paintedNode(QQuickItem *item, QSGNode *oldNode, const std::function<void(QPainter *)> &paint);

} // namespace kestro::artpaint
