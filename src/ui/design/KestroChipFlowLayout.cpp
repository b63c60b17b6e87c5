/*
 * Lays out a QML item's visible children as wrapping rows. computeFlowPlacement is the geometry
 * alone: it takes child sizes, a width and a spacing and returns an origin and size per child plus
 * the total size. KestroChipFlowLayout keeps no layout state of its own and rebuilds the layout on
 * demand. Adding or removing a child, a watched child's implicit size or visibility changing, its
 * own width changing or the spacing changing all schedule a polish. updatePolish or forceLayout
 * then runs relayout, which reads the children's implicit sizes, places them, and publishes the
 * rows' total as the item's implicit size.
 */
#include "KestroChipFlowLayout.h"

#include <algorithm>
#include <limits>

namespace kestro::design {

FlowPlacement computeFlowPlacement(const QList<QSizeF> &childSizes, qreal proposedWidth, qreal spacing)
{
    FlowPlacement out;
    out.origins.reserve(childSizes.size());
    out.sizes.reserve(childSizes.size());
    qreal x = 0, y = 0, rowHeight = 0, widest = 0;
    for (const QSizeF &size : childSizes) {
        const qreal w = size.width();
        const qreal h = size.height();
        // x > 0 keeps the first child of a row on it even when it is wider than the proposal.
        // Example with width 100 and spacing 10, sizes 40×20, 50×20, 30×30: the second child gives
        // 50 + 50 = 100, which is not > 100, so it stays. The third gives 110 + 30 > 100 and wraps
        // to (0, 30). The total is 100×60.
        if (x > 0 && x + w > proposedWidth) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        out.origins.append(QPointF(x, y));
        out.sizes.append(QSizeF(w, h));
        rowHeight = std::max(rowHeight, h);
        x += w + spacing;
        // x already carries the spacing for a next child, so it is subtracted to leave out
        // trailing spacing.
        widest = std::max(widest, x - spacing);
    }
    out.total = childSizes.isEmpty() ? QSizeF(0, 0) : QSizeF(widest, y + rowHeight);
    return out;
}

} // namespace kestro::design

KestroChipFlowLayout::KestroChipFlowLayout(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, false);
}

void KestroChipFlowLayout::setSpacing(qreal spacing)
{
    // The +1 shift is there because qFuzzyCompare cannot match a value against 0. Without it,
    // moving from 0 to 0 would still emit and relayout.
    if (qFuzzyCompare(m_spacing + 1, spacing + 1))
        return;
    m_spacing = spacing;
    emit spacingChanged();
    polish();
}

void KestroChipFlowLayout::forceLayout()
{
    relayout();
}

void KestroChipFlowLayout::componentComplete()
{
    QQuickItem::componentComplete();
    // Children declared in QML may already exist here. Qt::UniqueConnection in watch keeps a
    // second watch from doubling the connections.
    for (QQuickItem *child : childItems())
        watch(child);
    polish();
}

void KestroChipFlowLayout::watch(QQuickItem *child)
{
    // A chip's text can change after it was added; its new size must reflow the rows.
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
}

void KestroChipFlowLayout::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemChildAddedChange) {
        watch(value.item);
        polish();
    } else if (change == ItemChildRemovedChange) {
        // Drops every connection from the removed child to this layout, so a chip reused elsewhere
        // no longer triggers polishes here.
        disconnect(value.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, value);
}

void KestroChipFlowLayout::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Only the width decides where rows wrap; a height change alone cannot alter the placement.
    if (newGeometry.width() != oldGeometry.width())
        polish();
}

void KestroChipFlowLayout::updatePolish()
{
    relayout();
}

void KestroChipFlowLayout::relayout()
{
    // setImplicitSize can change this item's own geometry and feed back into layout; the flag
    // makes a nested call return at once.
    if (m_laying)
        return;
    m_laying = true;
    QList<QQuickItem *> children;
    QList<QSizeF> sizes;
    for (QQuickItem *child : childItems()) {
        if (!child->isVisible())
            continue;
        children.append(child);
        sizes.append(QSizeF(child->implicitWidth(), child->implicitHeight()));
    }
    // A width that nobody set is no constraint: everything then fits on one row.
    const qreal proposed = widthValid() ? width() : std::numeric_limits<qreal>::infinity();
    const auto placement = kestro::design::computeFlowPlacement(sizes, proposed, m_spacing);
    for (qsizetype i = 0; i < children.size(); ++i) {
        children[i]->setPosition(placement.origins[i]);
        // Each child is forced to its implicit size, overriding any size set on the child itself.
        children[i]->setSize(placement.sizes[i]);
    }
    setImplicitSize(placement.total.width(), placement.total.height());
    m_laying = false;
}
