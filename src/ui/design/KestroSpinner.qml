import QtQuick
import QtQuick.Templates as T
import Kestro.Design

// The indeterminate progress indicator: twelve spokes fading round, tinted by `color`.
// `small` is the compact size used inside buttons and capsules; otherwise the regular size, or
// any `diameter` a caller sets.
T.BusyIndicator {
    id: control

    property color color: KestroTokens.textMuted
    property bool small: false
    property real diameter: small ? 16 : 32

    implicitWidth: diameter
    implicitHeight: diameter
    padding: 0
    running: visible

    // Which spoke is brightest; the spokes behind it fade.
    property int step: 0

    // Behind a hidden or minimised window nobody sees it turn: no frames then.
    readonly property bool onScreen: control.Window.window !== null
                                     && control.Window.visibility !== Window.Hidden
                                     && control.Window.visibility !== Window.Minimized

    Timer {
        interval: 80
        repeat: true
        running: control.running && control.onScreen
        onTriggered: control.step = (control.step + 1) % 12
    }

    component Spoke: Rectangle {
        id: spoke
        required property int index
        x: (control.diameter - width) / 2
        y: 0
        width: Math.max(1.5, control.diameter * 0.09)
        height: control.diameter * 0.28
        radius: width / 2
        color: control.color
        opacity: 0.25 + 0.75 * (((spoke.index - control.step + 12) % 12) / 11)
        transform: Rotation {
            origin.x: spoke.width / 2
            origin.y: control.diameter / 2
            angle: spoke.index * 30
        }
    }

    contentItem: Item {
        implicitWidth: control.diameter
        implicitHeight: control.diameter

        Repeater {
            model: 12
            delegate: Spoke {}
        }
    }
}
