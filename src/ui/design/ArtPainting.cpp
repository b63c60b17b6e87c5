/*
 * Painting helpers for the art and avatar views: clipShape builds the outline that fillGradient
 * and fillImage fill and strokeInside rings, centredText and blurAlpha prepare text and shadow
 * masks, and paintedNode paints into one device-pixel image and installs it as the texture of a
 * reused scene-graph image node.
 */
#include "ArtPainting.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QtMath>

#include <cmath>
#include <vector>

namespace kestro::artpaint {

QPainterPath clipShape(const QRectF &frame, bool circle, qreal cornerRadius)
{
    QPainterPath path;
    if (circle) {
        const qreal d = qMin(frame.width(), frame.height());
        // The shorter side is the diameter, so a non-square frame gets a centred circle rather
        // than an ellipse.
        path.addEllipse(QRectF(frame.center().x() - d / 2, frame.center().y() - d / 2, d, d));
    } else {
        // The radius is clamped between zero and half the shorter side; a 40 by 20 frame with
        // radius 30 gets 10, a pill.
        const qreal r = qBound<qreal>(0, cornerRadius, qMin(frame.width(), frame.height()) / 2);
        path.addRoundedRect(frame, r, r);
    }
    return path;
}

void fillGradient(QPainter &painter, const QPainterPath &shape, const QRectF &frame,
                  const QList<QColor> &colours)
{
    if (colours.isEmpty())
        return;
    QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
    if (colours.size() == 1) {
        gradient.setColorAt(0, colours.first());
        gradient.setColorAt(1, colours.first());
    } else {
        // Stops are spaced evenly from 0 to 1: three colours sit at 0, 0.5 and 1.
        const qreal last = qreal(colours.size() - 1);
        for (qsizetype i = 0; i < colours.size(); ++i)
            gradient.setColorAt(qreal(i) / last, colours.at(i));
    }
    painter.fillPath(shape, gradient);
}

void fillImage(QPainter &painter, const QPainterPath &shape, const QRectF &frame, const QImage &image)
{
    if (image.isNull() || frame.isEmpty())
        return;
    // The larger ratio makes the image cover the frame: a 200 by 200 image in a 100 by 50 frame
    // scales by 0.5 to 100 by 100, and the translation centres it, so 25 pixels above and below
    // fall outside the shape.
    const qreal scale = qMax(frame.width() / image.width(), frame.height() / image.height());
    QTransform transform;
    transform.translate(frame.center().x() - image.width() * scale / 2,
                        frame.center().y() - image.height() * scale / 2);
    transform.scale(scale, scale);
    QBrush brush(image);
    brush.setTransform(transform);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillPath(shape, brush);
    painter.restore();
}

void strokeInside(QPainter &painter, const QRectF &frame, bool circle, qreal cornerRadius,
                  qreal width, const QColor &colour)
{
    const qreal half = width / 2;
    QRectF inner = frame;
    if (circle) {
        const qreal d = qMin(frame.width(), frame.height());
        inner = QRectF(frame.center().x() - d / 2, frame.center().y() - d / 2, d, d);
    }
    // A pen is centred on its path, so insetting by half the width keeps the whole ring inside the
    // frame; a width as large as the frame leaves nothing to draw.
    inner = inner.adjusted(half, half, -half, -half);
    if (inner.isEmpty())
        return;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, width));
    if (circle) {
        painter.drawEllipse(inner);
    } else {
        const qreal r = qMax<qreal>(0, qMin(cornerRadius, qMin(frame.width(), frame.height()) / 2) - half);
        painter.drawRoundedRect(inner, r, r);
    }
    painter.restore();
}

QPainterPath centredText(const QString &text, QFont font, qreal pixelSize, const QPointF &centre)
{
    // Laid out at a large whole size and scaled down, so fractional sizes are exact.
    constexpr int kLayoutSize = 200;
    font.setPixelSize(kLayoutSize);
    const QFontMetricsF metrics(font);
    QPainterPath path;
    path.addText(0, 0, font, text);
    const qreal scale = pixelSize / kLayoutSize;
    const qreal width = metrics.horizontalAdvance(text);
    // Half-way between the ascent and descent lines, measured from the baseline; shifting by it
    // and by half the advance puts the middle of the line box on the centre before scaling.
    const qreal lineCentre = (metrics.descent() - metrics.ascent()) / 2; // relative to baseline
    QTransform transform;
    transform.translate(centre.x(), centre.y());
    transform.scale(scale, scale);
    transform.translate(-width / 2, -lineCentre);
    return transform.map(path);
}

namespace {

// One box pass of width 2r+1 along rows (horizontal) or columns, with edges treated as clear.
void boxPass(uchar *data, int width, int height, qsizetype stride, int r, bool horizontal)
{
    const int length = horizontal ? width : height;
    const int lines = horizontal ? height : width;
    const qsizetype step = horizontal ? 1 : stride;
    const qsizetype lineStep = horizontal ? stride : 1;
    // Each line is padded with r zeros at both ends, the clear edges; the one extra slot lets the
    // last slide read past the final window.
    std::vector<int> line(size_t(length) + 2 * size_t(r) + 1, 0);
    const int divisor = 2 * r + 1;
    for (int l = 0; l < lines; ++l) {
        uchar *p = data + l * lineStep;
        for (int i = 0; i < length; ++i)
            line[size_t(i + r)] = p[i * step];
        int sum = 0;
        for (int i = 0; i < divisor; ++i)
            sum += line[size_t(i)];
        for (int i = 0; i < length; ++i) {
            // Rounded average of the window; with r 1, values 0, 90, 90 give (180 + 1) / 3 = 60.
            p[i * step] = uchar((sum + divisor / 2) / divisor);
            sum += line[size_t(i + divisor)] - line[size_t(i)];
        }
    }
}

} // namespace

void blurAlpha(QImage &alpha, qreal sigma)
{
    if (alpha.format() != QImage::Format_Alpha8 || sigma <= 0)
        return;
    // Box width for three passes approximating the Gaussian (Kovesi).
    const int r = qMax(1, int(std::lround((std::sqrt(12 * sigma * sigma / 3 + 1) - 1) / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(alpha.bits(), alpha.width(), alpha.height(), alpha.bytesPerLine(), r, true);
        boxPass(alpha.bits(), alpha.width(), alpha.height(), alpha.bytesPerLine(), r, false);
    }
}

QSGNode *paintedNode(QQuickItem *item, QSGNode *oldNode, const std::function<void(QPainter *)> &paint)
{
    auto *node = static_cast<QSGImageNode *>(oldNode);
    QQuickWindow *window = item->window();
    const qreal dpr = window ? window->effectiveDevicePixelRatio() : 1.0;
    // Rounding up covers a partial device pixel at the right and bottom edges.
    const QSize pixels(qCeil(item->width() * dpr), qCeil(item->height() * dpr));
    if (!window || pixels.isEmpty()) {
        delete node;
        return nullptr;
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new image's memory is not cleared, so it is made transparent before painting.
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(dpr);
    {
        QPainter painter(&image);
        if (item->antialiasing())
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        paint(&painter);
    }
    if (!node)
        node = window->createImageNode();
    // The node owns its texture (it frees it when it goes); the old one is freed here, not by
    // setTexture(), so it goes exactly once whatever the backend's node does with it.
    QSGTexture *previous = node->texture();
    node->setOwnsTexture(false);
    node->setTexture(window->createTextureFromImage(image, QQuickWindow::TextureHasAlphaChannel));
    delete previous;
    node->setOwnsTexture(true);
    // The rect is in item units while the texture is in device pixels, so the scene graph scales
    // it back by the ratio.
    node->setRect(QRectF(0, 0, item->width(), item->height()));
    node->setFiltering(item->smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
    return node;
}

} // namespace kestro::artpaint
