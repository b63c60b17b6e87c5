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
        KestroScrolling.reveal(ring.parent, 12)
    }
}
