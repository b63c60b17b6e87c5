import QtQuick
import Kestro.Design

// A soft drop shadow behind a rounded rectangle or capsule. Fill the shape's rectangle with it
// (anchors.fill) and place it below the shape; it draws outside that rectangle by its blur.
Item {
    id: root

    property color color: Qt.rgba(0, 0, 0, 0.45)
    property real blur: 8
    property real offsetX: 0
    property real offsetY: 0
    property real cornerRadius: 0

    readonly property real spill: Math.ceil(blur * 2 + 2)

    KestroShadowPainter {
        x: -root.spill + root.offsetX
        y: -root.spill + root.offsetY
        width: root.width + 2 * root.spill
        height: root.height + 2 * root.spill
        margin: root.spill
        color: root.color
        blur: root.blur
        cornerRadius: root.cornerRadius
    }
}
