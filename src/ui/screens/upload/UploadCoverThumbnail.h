#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqml.h>

namespace kestro {

// The track cover card's square thumbnail: the picked local image scaled to fill a rounded
// square, or just the square's fill when there is no file or it does not decode (`loaded` then
// stays false and the page draws its placeholder symbol over it).
class UploadCoverThumbnail : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY fillColorChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY borderColorChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

public:
    explicit UploadCoverThumbnail(QQuickItem *parent = nullptr);

    const QUrl &source() const { return m_source; }
    void setSource(const QUrl &source);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    const QColor &fillColor() const { return m_fillColor; }
    void setFillColor(const QColor &colour);
    const QColor &borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &colour);
    bool loaded() const { return !m_image.isNull(); }

    void paint(QPainter *painter) override;

signals:
    void sourceChanged();
    void cornerRadiusChanged();
    void fillColorChanged();
    void borderColorChanged();
    void loadedChanged();

private:
    void load();

    QUrl m_source;
    qreal m_cornerRadius = 0;
    QColor m_fillColor = Qt::transparent;
    QColor m_borderColor = Qt::transparent;
    QImage m_image;
};

} // namespace kestro
