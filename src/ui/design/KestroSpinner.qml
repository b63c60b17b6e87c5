import QtQuick
import QtQuick.Templates as T
import Kestro.Design

// The indeterminate progress indicator: twelve spokes fading round, tinted by `color`.
// `small` is the compact size used inside buttons; otherwise the regular size.
T.BusyIndicator {
    id: control

    property color color: KestroTokens.textMuted
    property bool small: false

    readonly property real diameter: small ? 16 : 32

    implicitWidth: diameter
    implicitHeight: diameter
    padding: 0
    running: visible

    contentItem: Item {
        id: wheel
        implicitWidth: control.diameter
        implicitHeight: control.diameter
        property int step: 0

        Repeater {
            model: 12
            Rectangle {
                required property int index
                x: (wheel.width - width) / 2
                y: 0
                width: Math.max(1.5, control.diameter * 0.09)
                height: control.diameter * 0.28
                radius: width / 2
                color: control.color
                opacity: 0.25 + 0.75 * (((index - wheel.step + 12) % 12) / 11)
                transform: Rotation {
                    origin.x: width / 2
                    origin.y: wheel.height / 2
                    angle: index * 30
                }
            }
        }

        Timer {
            interval: 80
            repeat: true
            running: control.running
            onTriggered: wheel.step = (wheel.step + 1) % 12
        }
    }
}
