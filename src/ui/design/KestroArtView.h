#pragma once

#include "ArtImageSlot.h"

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace kestro {

class ArtShadowItem;

// Draws an art value filling its frame: the remote image once it has arrived (cropped to the
// frame, aspect kept), else the value's diagonal gradient; clipped to a circle or a rounded
// rectangle, with a faint inner ring and an optional drop shadow.
class KestroArtView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString art READ art WRITE setArt NOTIFY artChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)
    Q_PROPERTY(bool showsShadow READ showsShadow WRITE setShowsShadow NOTIFY showsShadowChanged)
    Q_PROPERTY(bool isCircle READ isCircle WRITE setIsCircle NOTIFY isCircleChanged)
    Q_PROPERTY(QUrl imageUrl READ imageUrl NOTIFY artChanged)
    Q_PROPERTY(bool imageShown READ imageShown NOTIFY imageShownChanged)
public:
    explicit KestroArtView(QQuickItem *parent = nullptr);
    ~KestroArtView() override;

    QString art() const { return m_art; }
    void setArt(const QString &art);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    bool showsShadow() const { return m_showsShadow; }
    void setShowsShadow(bool shows);
    bool isCircle() const { return m_isCircle; }
    void setIsCircle(bool circle);
    QUrl imageUrl() const { return m_image.url(); }
    bool imageShown() const { return m_image.isShown(); }

    void paint(QPainter *painter) override;

signals:
    void artChanged();
    void cornerRadiusChanged();
    void showsShadowChanged();
    void isCircleChanged();
    void imageShownChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    // One texture of the picture instead of the painted item's two pixmaps (see artpaint::paintedNode).
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;

private:
    // The longer side the view draws, in device pixels.
    int drawnPixels() const;
    void updateShadow();

    QString m_art;
    ArtImageSlot m_image;
    qreal m_cornerRadius = 0;
    bool m_showsShadow = false;
    bool m_isCircle = false;
    ArtShadowItem *m_shadow = nullptr;
};

} // namespace kestro
