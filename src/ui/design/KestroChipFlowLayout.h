#pragma once

#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace kestro::design {

struct FlowPlacement {
    QList<QPointF> origins; // top-leading corner of each child, relative to the layout
    QList<QSizeF> sizes;    // each child's own (ideal) size, in child order
    QSizeF total;           // the size the layout needs
};

// Left-to-right rows that wrap when the next child would pass `proposedWidth` (use infinity for
// an unbounded width). The first child of a row always stays on it, even when wider than the
// proposal; rows are top- and left-aligned; `spacing` separates neighbours and rows.
FlowPlacement computeFlowPlacement(const QList<QSizeF> &childSizes, qreal proposedWidth, qreal spacing);

} // namespace kestro::design

// Lays its visible children out as wrapping rows of chips, each at its implicit size. The width
// it wraps at is its own width once one is given (anchors, layouts); without one it is unbounded
// and everything stays on one row. Its implicit size is the size its rows need.
class KestroChipFlowLayout : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
    explicit KestroChipFlowLayout(QQuickItem *parent = nullptr);

    qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);

    // Runs the layout now rather than at the next polish (tests, and callers that read geometry).
    Q_INVOKABLE void forceLayout();

signals:
    void spacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;
    void componentComplete() override;

private:
    void watch(QQuickItem *child);
    void relayout();

    qreal m_spacing = 0;
    bool m_laying = false;
};
