/*
 * Paints a blurred rounded-rectangle shadow into a cached image. On a cache miss, paint draws the
 * shape as an alpha mask, turns it into floats and runs three box-blur passes. It then colours the
 * result into a premultiplied ARGB image kept in m_cache. Every setter and any width or height
 * change goes through invalidate, which empties the cache and schedules a repaint. paint rebuilds
 * only when the cache's size differs from the item's rounded-up size, and the empty image never
 * matches. updatePaintNode hands painting to kestro::artpaint::paintedNode with paint as the
 * drawing callback.
 */
#include "KestroShadowPainter.h"

#include "ArtPainting.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One box-blur pass over the alpha channel, horizontally then vertically. Three passes
// approximate a Gaussian closely enough for a shadow.
void boxBlurAlpha(std::vector<float> &a, int w, int h, int r)
{
    // A radius of 0 or less leaves the alpha unchanged.
    if (r <= 0)
        return;
    std::vector<float> tmp(a.size());
    const float norm = 1.0f / float(2 * r + 1);
    for (int y = 0; y < h; ++y) {
        float sum = 0;
        for (int x = -r; x <= r; ++x)
            sum += a[y * w + std::clamp(x, 0, w - 1)];
        for (int x = 0; x < w; ++x) {
            tmp[y * w + x] = sum * norm;
            // Slides the window one pixel by adding the one entering on the right and removing the
            // one leaving on the left. Each row costs O(w) whatever r is.
            sum += a[y * w + std::min(x + r + 1, w - 1)] - a[y * w + std::max(x - r, 0)];
        }
    }
    for (int x = 0; x < w; ++x) {
        float sum = 0;
        for (int y = -r; y <= r; ++y)
            sum += tmp[std::clamp(y, 0, h - 1) * w + x];
        for (int y = 0; y < h; ++y) {
            a[y * w + x] = sum * norm;
            // The vertical pass reads tmp and writes back into a, so the result of the pass ends
            // up in the caller's buffer.
            sum += tmp[std::min(y + r + 1, h - 1) * w + x] - tmp[std::max(y - r, 0) * w + x];
        }
    }
}

} // namespace

KestroShadowPainter::KestroShadowPainter(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, &KestroShadowPainter::invalidate);
    connect(this, &QQuickItem::heightChanged, this, &KestroShadowPainter::invalidate);
}

void KestroShadowPainter::setColor(const QColor &c)
{
    if (c == m_color)
        return;
    m_color = c;
    emit changed();
    invalidate();
}

void KestroShadowPainter::setBlur(qreal b)
{
    if (b == m_blur)
        return;
    m_blur = b;
    emit changed();
    invalidate();
}

void KestroShadowPainter::setCornerRadius(qreal r)
{
    if (r == m_cornerRadius)
        return;
    m_cornerRadius = r;
    emit changed();
    invalidate();
}

void KestroShadowPainter::setMargin(qreal m)
{
    if (m == m_margin)
        return;
    m_margin = m;
    emit changed();
    invalidate();
}

void KestroShadowPainter::invalidate()
{
    m_cache = QImage();
    update();
}

void KestroShadowPainter::paint(QPainter *painter)
{
    const int w = int(std::ceil(width()));
    const int h = int(std::ceil(height()));
    // A fully transparent colour draws nothing and leaves any cache untouched.
    if (w <= 0 || h <= 0 || m_color.alpha() == 0)
        return;
    // After invalidate, m_cache is a null image of size 0×0. It never equals a positive size, so
    // the mask is rebuilt.
    if (m_cache.size() != QSize(w, h)) {
        QImage mask(w, h, QImage::Format_Alpha8);
        mask.fill(0);
        {
            QPainter p(&mask);
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF shape = QRectF(0, 0, width(), height()).adjusted(m_margin, m_margin, -m_margin, -m_margin);
            // The radius is capped at half the shorter side, so a large cornerRadius gives a
            // capsule.
            const qreal radius = std::min({m_cornerRadius, shape.width() / 2, shape.height() / 2});
            QPainterPath path;
            path.addRoundedRect(shape, radius, radius);
            p.fillPath(path, Qt::black);
        }
        std::vector<float> alpha(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y) {
            const uchar *line = mask.constScanLine(y);
            for (int x = 0; x < w; ++x)
                alpha[size_t(y) * w + x] = line[x] / 255.0f;
        }
        // A blur radius reads as roughly twice the Gaussian deviation; three box passes of
        // this width give that deviation.
        const double sigma = m_blur / 2.0;
        // With the default blur of 8, sigma is 4: sqrt(12·16/3 + 1) = sqrt(65) ≈ 8.06, halved and
        // rounded gives a box radius of 4, a window of 9 pixels.
        const int box = int(std::round(std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0) / 2.0));
        for (int pass = 0; pass < 3; ++pass)
            boxBlurAlpha(alpha, w, h, box);
        m_cache = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        const float ca = m_color.alphaF();
        for (int y = 0; y < h; ++y) {
            auto *line = reinterpret_cast<QRgb *>(m_cache.scanLine(y));
            for (int x = 0; x < w; ++x) {
                // The blurred coverage is scaled by the colour's own alpha; with the default alpha
                // of 115, full coverage gives 115.
                const float a = std::clamp(alpha[size_t(y) * w + x] * ca, 0.0f, 1.0f);
                // The image format is premultiplied, so the colour channels have to be scaled by
                // alpha before they are stored.
                line[x] = qPremultiply(qRgba(m_color.red(), m_color.green(), m_color.blue(), int(a * 255.0f + 0.5f)));
            }
        }
    }
    painter->drawImage(QPointF(0, 0), m_cache);
}

QSGNode *KestroShadowPainter::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    return kestro::artpaint::paintedNode(this, oldNode, [this](QPainter *painter) { paint(painter); });
}
