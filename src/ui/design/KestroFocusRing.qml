import QtQuick
import Kestro.Design

// The keyboard focus ring: a stroke just outside its parent, drawn only while `shown`. Controls
// show it for focus that came from the keyboard, never for a click.
Rectangle {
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
}
