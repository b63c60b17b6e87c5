/*
 * Paints a rounded square: the fill, then the picked local image decoded at reduced size, then a
 * one-pixel inner border when it is visible. Setting the source decodes the file synchronously on
 * the calling thread, while the other setters only schedule a repaint. `loaded` is true exactly
 * when a decoded image is held.
 */
#include "UploadCoverThumbnail.h"

#include "ArtPainting.h"

#include <QImageReader>
#include <QPainter>

namespace kestro {

namespace {

// Decoded at most this many pixels on a side: the thumbnail is small, a picked cover may be
// several thousand pixels wide.
constexpr int kDecodeSide = 320;

} // namespace

UploadCoverThumbnail::UploadCoverThumbnail(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void UploadCoverThumbnail::setSource(const QUrl &source)
{
    // The same URL is not decoded again.
    if (m_source == source)
        return;
    m_source = source;
    emit sourceChanged();
    load();
}

void UploadCoverThumbnail::setCornerRadius(qreal radius)
{
    // qFuzzyCompare is unreliable near zero, so both sides are shifted by one: radii 0 and 0.0
    // compare as 1 and 1.
    if (qFuzzyCompare(m_cornerRadius + 1, radius + 1))
        return;
    m_cornerRadius = radius;
    emit cornerRadiusChanged();
    update();
}

void UploadCoverThumbnail::setFillColor(const QColor &colour)
{
    if (m_fillColor == colour)
        return;
    m_fillColor = colour;
    emit fillColorChanged();
    update();
}

void UploadCoverThumbnail::setBorderColor(const QColor &colour)
{
    if (m_borderColor == colour)
        return;
    m_borderColor = colour;
    emit borderColorChanged();
    update();
}

void UploadCoverThumbnail::load()
{
    // Captured before clearing, so loadedChanged fires only when the state flips; one decoded
    // image replacing another emits nothing.
    const bool wasLoaded = loaded();
    m_image = QImage();
    // A URL that is not a local file leaves the image null.
    if (m_source.isLocalFile()) {
        QImageReader reader(m_source.toLocalFile());
        // Applies the orientation stored in the file before any size is taken.
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // Formats that can decode scaled (JPEG) do so; the rest decode whole and scale here.
        if (size.isValid() && (size.width() > kDecodeSide || size.height() > kDecodeSide)
            && reader.supportsOption(QImageIOHandler::ScaledSize))
            reader.setScaledSize(size.scaled(kDecodeSide, kDecodeSide, Qt::KeepAspectRatioByExpanding));
        QImage image = reader.read();
        // Catches formats that decoded at full size; images within 320 on both sides are left as
        // read.
        if (!image.isNull() && (image.width() > kDecodeSide || image.height() > kDecodeSide))
            image = image.scaled(kDecodeSide, kDecodeSide, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        m_image = std::move(image);
    }
    if (wasLoaded != loaded())
        emit loadedChanged();
    // Repaints even when the state did not flip, since the image itself may differ.
    update();
}

void UploadCoverThumbnail::paint(QPainter *painter)
{
    const QRectF frame(0, 0, width(), height());
    const QPainterPath shape = artpaint::clipShape(frame, false, m_cornerRadius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(shape, m_fillColor);
    if (!m_image.isNull())
        artpaint::fillImage(*painter, shape, frame, m_image);
    // The transparent default skips the stroke entirely.
    if (m_borderColor.alpha() > 0)
        artpaint::strokeInside(*painter, frame, false, m_cornerRadius, 1, m_borderColor);
}

} // namespace kestro
