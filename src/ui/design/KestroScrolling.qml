pragma Singleton

import QtQuick

// Scrolling that several components share.
QtObject {
    // Moves each flickable that holds `item` just far enough to show it, with `margin` around it.
    function reveal(item: Item, margin: real) {
        if (!item)
            return
        for (let at = item.parent; at; at = at.parent) {
            const flick = at as Flickable
            if (!flick || !flick.contentItem)
                continue
            const place = item.mapToItem(flick.contentItem, 0, 0)
            if (flick.contentHeight > flick.height) {
                const top = place.y - margin
                const bottom = place.y + item.height + margin
                const lowest = flick.originY
                const highest = flick.originY + flick.contentHeight - flick.height
                if (top < flick.contentY)
                    flick.contentY = Math.max(lowest, top)
                else if (bottom > flick.contentY + flick.height)
                    flick.contentY = Math.min(highest, bottom - flick.height)
            }
            if (flick.contentWidth > flick.width) {
                const left = place.x - margin
                const right = place.x + item.width + margin
                const leftmost = flick.originX
                const rightmost = flick.originX + flick.contentWidth - flick.width
                if (left < flick.contentX)
                    flick.contentX = Math.max(leftmost, left)
                else if (right > flick.contentX + flick.width)
                    flick.contentX = Math.min(rightmost, right - flick.width)
            }
        }
    }
}
