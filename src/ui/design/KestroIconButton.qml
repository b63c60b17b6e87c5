import QtQuick
import Kestro.Design

// A 32-point square icon button on a white 4 % rounded tile (studio rows). It has no label: give it
// a `helpText` (its tooltip and name) or an `accessibleLabel`.
KestroButtonBase {
    id: control

    property string iconName
    property color tint: KestroTokens.textMuted

    focusRingRadius: 8
    padding: 0
    implicitWidth: 32
    implicitHeight: 32

    contentItem: Item {
        KestroIcon {
            anchors.centerIn: parent
            name: control.iconName
            size: 12
            color: control.tint
        }
    }
    background: Rectangle {
        radius: 8
        color: KestroTokens.alpha("#ffffff", 0.04)
    }
}
