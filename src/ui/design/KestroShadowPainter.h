#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// Paints the soft shadow of a rounded rectangle (or capsule) so shadows look the same on every
// scene graph backend, the software one included (shader effects need a GPU). The shape is this
// item's rectangle inset by `margin` on every side; the blur spills into that margin.
// KestroShadow.qml places it; screens use that.
class KestroShadowPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY changed)
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY changed)

public:
    explicit KestroShadowPainter(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &c);
    qreal blur() const { return m_blur; }
    void setBlur(qreal b);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal r);
    qreal margin() const { return m_margin; }
    void setMargin(qreal m);

    void paint(QPainter *painter) override;

protected:
    // One texture of the picture instead of the painted item's two pixmaps (see kestro::artpaint::paintedNode).
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;

signals:
    void changed();

private:
    void invalidate();

    QColor m_color = QColor(0, 0, 0, 115);
    qreal m_blur = 8;
    qreal m_cornerRadius = 0;
    qreal m_margin = 16;
    QImage m_cache;
};
