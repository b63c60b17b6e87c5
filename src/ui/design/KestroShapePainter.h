#pragma once

#include <QColor>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// A rounded rectangle that plain Rectangle cannot draw: a fill by a diagonal linear or a radial
// gradient, and an inner stroke that may be dashed. Everything is drawn inside the item's edge
// (a stroke of width w follows the shape inset by w / 2), so it never grows what it outlines.
class KestroShapePainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal cornerRadius MEMBER m_cornerRadius NOTIFY changed)
    // Gradient colours, evenly spread unless `stops` gives their positions (0…1).
    Q_PROPERTY(QVariantList colors MEMBER m_colors NOTIFY changed)
    Q_PROPERTY(QVariantList stops MEMBER m_stops NOTIFY changed)
    // Linear gradient ends in unit coordinates of the item (top-leading 0,0 to bottom-trailing 1,1).
    Q_PROPERTY(QPointF start MEMBER m_start NOTIFY changed)
    Q_PROPERTY(QPointF end MEMBER m_end NOTIFY changed)
    // Radial instead of linear: centred in the item, reaching `radialRadius` points.
    Q_PROPERTY(bool radial MEMBER m_radial NOTIFY changed)
    Q_PROPERTY(qreal radialRadius MEMBER m_radialRadius NOTIFY changed)
    Q_PROPERTY(QColor strokeColor MEMBER m_strokeColor NOTIFY changed)
    Q_PROPERTY(qreal strokeWidth MEMBER m_strokeWidth NOTIFY changed)
    // Dash lengths in points (on, off, …); empty draws a solid stroke.
    Q_PROPERTY(QVariantList dashPattern MEMBER m_dashPattern NOTIFY changed)

public:
    explicit KestroShapePainter(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

protected:
    // One texture of the picture instead of the painted item's two pixmaps (see kestro::artpaint::paintedNode).
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;

signals:
    void changed();

private:
    qreal m_cornerRadius = 0;
    QVariantList m_colors;
    QVariantList m_stops;
    QPointF m_start{0, 0};
    QPointF m_end{1, 1};
    bool m_radial = false;
    qreal m_radialRadius = 0;
    QColor m_strokeColor = Qt::transparent;
    qreal m_strokeWidth = 1;
    QVariantList m_dashPattern;
};
