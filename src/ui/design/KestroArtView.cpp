/*
 * Paints an art value clipped to a circle or rounded rectangle, with an optional drop shadow kept
 * in a separate child item. m_image holds the image URL and the loaded picture; its callback emits
 * imageShownChanged when the shown state flips and repaints. The decode size follows drawnPixels:
 * it is set when the component completes and again on each size change, and the first request is
 * made only at completion. updateShadow creates, repositions or deletes the shadow child whenever
 * the shape, the size or showsShadow changes.
 */
#include "KestroArtView.h"

#include "ArtPainting.h"
#include "ArtValue.h"

#include <QGuiApplication>
#include <QPainter>
#include <QtMath>
#include <QQuickWindow>

namespace kestro {

namespace {

constexpr qreal kShadowOpacity = 0.35;
constexpr qreal kShadowSigma = 3.0; // a blur radius of 6
constexpr qreal kShadowOffsetY = 3.0;
// Margin around the art inside the shadow item, so the blur is not clipped at the item's edge.
constexpr qreal kShadowPad = 10.0;
constexpr qreal kRingWidth = 0.5;
// Built once at static initialisation: white at 8% alpha.
const QColor kRingColour = [] {
    QColor c(Qt::white);
    c.setAlphaF(0.08f);
    return c;
}();

} // namespace

// The blurred silhouette under an art view; a child stacked behind its parent so it may reach
// past the parent's frame.
class ArtShadowItem : public QQuickPaintedItem {
public:
    explicit ArtShadowItem(KestroArtView *art)
        : QQuickPaintedItem(art)
        , m_art(art)
    {
        // A z of -1 stacks the shadow beneath its parent's own painting.
        setZ(-1);
        setAntialiasing(true);
    }

    void follow()
    {
        // Offset by the pad so the silhouette lines up with the art, then shifted down by 3
        // points.
        setPosition(QPointF(-kShadowPad, -kShadowPad + kShadowOffsetY));
        setSize(QSizeF(m_art->width() + 2 * kShadowPad, m_art->height() + 2 * kShadowPad));
        update();
    }

    void paint(QPainter *painter) override
    {
        // The silhouette is drawn into an alpha mask in device pixels, blurred, and used to cut a
        // black image, which is then drawn at logical size.
        const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
        const QSize pixels = (size() * dpr).toSize();
        if (pixels.isEmpty())
            return;
        QImage alpha(pixels, QImage::Format_Alpha8);
        alpha.fill(0);
        {
            QPainter p(&alpha);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(dpr, dpr);
            // The art's frame, inset by the pad the item extends on each side.
            const QRectF frame(kShadowPad, kShadowPad, m_art->width(), m_art->height());
            p.fillPath(artpaint::clipShape(frame, m_art->isCircle(), m_art->cornerRadius()),
                       QColor(0, 0, 0, qRound(255 * kShadowOpacity)));
        }
        artpaint::blurAlpha(alpha, kShadowSigma * dpr);
        QImage shadow(pixels, QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::black);
        {
            QPainter p(&shadow);
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.drawImage(0, 0, alpha);
        }
        shadow.setDevicePixelRatio(dpr);
        painter->drawImage(QPointF(0, 0), shadow);
    }

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override
    {
        return artpaint::paintedNode(this, oldNode, [this](QPainter *painter) { paint(painter); });
    }

private:
    KestroArtView *m_art;
};

KestroArtView::KestroArtView(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , m_image(this, [this](bool shownChanged) {
        if (shownChanged)
            emit imageShownChanged();
        update();
    })
{
    setAntialiasing(true);
}

KestroArtView::~KestroArtView() = default;

void KestroArtView::setArt(const QString &art)
{
    if (art == m_art)
        return;
    m_art = art;
    const QUrl url = ArtValue::imageUrl(art);
    // Before completion the URL is only stored; the first request waits for componentComplete,
    // when a size is known.
    m_image.setUrl(url, isComponentComplete());
    emit artChanged();
    update();
}

void KestroArtView::setCornerRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_cornerRadius))
        return;
    m_cornerRadius = radius;
    emit cornerRadiusChanged();
    updateShadow();
    update();
}

void KestroArtView::setShowsShadow(bool shows)
{
    if (shows == m_showsShadow)
        return;
    m_showsShadow = shows;
    emit showsShadowChanged();
    // Only the shadow child depends on this, so the view itself is not repainted.
    updateShadow();
}

void KestroArtView::setIsCircle(bool circle)
{
    if (circle == m_isCircle)
        return;
    m_isCircle = circle;
    emit isCircleChanged();
    updateShadow();
    update();
}

void KestroArtView::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // Loaded once the view has a size to decode it at.
    m_image.setPixels(drawnPixels(), false);
    if (m_image.hasPixels())
        m_image.request();
    updateShadow();
}

void KestroArtView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Moves without a size change leave the shadow and the decode size as they are.
    if (newGeometry.size() != oldGeometry.size()) {
        updateShadow();
        m_image.setPixels(drawnPixels(), isComponentComplete());
    }
}

void KestroArtView::updateShadow()
{
    if (!m_showsShadow) {
        // The shadow is a child item, so deleting it removes it from the scene; showing the shadow
        // again makes a new one.
        delete m_shadow;
        m_shadow = nullptr;
        return;
    }
    if (!m_shadow)
        m_shadow = new ArtShadowItem(this);
    m_shadow->follow();
}

QSGNode *KestroArtView::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    return artpaint::paintedNode(this, oldNode, [this](QPainter *painter) { paint(painter); });
}

int KestroArtView::drawnPixels() const
{
    // Before the item has a window, the application's ratio is used. For example, 120 by 80 points
    // at ratio 2 gives 240.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : qGuiApp->devicePixelRatio();
    return qCeil(qMax(width(), height()) * dpr);
}

void KestroArtView::paint(QPainter *painter)
{
    const QRectF frame(0, 0, width(), height());
    if (frame.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = artpaint::clipShape(frame, m_isCircle, m_cornerRadius);
    // The gradient shows until the image has arrived.
    if (!m_image.isShown())
        artpaint::fillGradient(*painter, shape, frame, ArtValue::gradientColors(m_art));
    else
        artpaint::fillImage(*painter, shape, frame, m_image.image());
    // The ring is drawn last, over either fill.
    artpaint::strokeInside(*painter, frame, m_isCircle, m_cornerRadius, kRingWidth, kRingColour);
}

} // namespace kestro
