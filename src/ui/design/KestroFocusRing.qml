import QtQuick
import Kestro.Design

// The keyboard focus ring: a stroke just outside its parent, drawn only while `shown`. Controls
// show it for focus that came from the keyboard, never for a click. As it appears it scrolls every
// flickable around its parent so that the focused control is in view.
Rectangle {
    id: ring

    property bool shown: false
    // How far the ring stands off its parent's edge.
    property real gap: 3

    anchors.fill: parent
    anchors.margins: -gap
    z: 100
    color: "transparent"
    border.color: KestroTokens.focusRing
    border.width: KestroTokens.focusRingWidth
    visible: shown

    onShownChanged: if (shown) ring.reveal()

    // Moves each flickable that holds the parent just far enough to show it with a small margin.
    function reveal() {
        const item = ring.parent
        if (!item)
            return
        const margin = 12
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
