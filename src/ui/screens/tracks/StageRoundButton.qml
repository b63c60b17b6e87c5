import QtQuick
import QtQuick.Controls.Basic
import Kestro.Design

// A small round icon button over a player's stage (full screen, leave full screen): a bold symbol
// in the secondary text colour on a dark translucent circle with a faint white rim. Its help text
// is its tooltip and its accessible name.
KestroButtonBase {
    id: control

    property real diameter: 32
    property string iconName
    property real iconSize: 12
    property color fill: Qt.rgba(0, 0, 0, 0.55)
    property string help

    hoverEnabled: true
    padding: 0
    implicitWidth: diameter
    implicitHeight: diameter

    helpText: help
    ToolTip.delay: 600

    contentItem: Item {
        KestroIcon {
            anchors.centerIn: parent
            name: control.iconName
            size: control.iconSize
            color: KestroTokens.textSecondary
        }
    }
    background: Rectangle {
        radius: width / 2
        color: control.fill
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.18)
    }
}
