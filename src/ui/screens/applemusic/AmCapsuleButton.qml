import QtQuick
import Kestro.Design

// The song page's capsule buttons: a bold label, optionally after a symbol, on a filled capsule.
// The accent fill with the background colour's text is the default; a disabled button fades.
KestroButtonBase {
    id: control

    // The label; the same as `text`.
    property alias label: control.text
    property string iconName
    property real labelSize: 12
    property color fill: KestroTokens.accent
    property color tint: KestroTokens.background

    leftPadding: 14
    rightPadding: 14
    topPadding: 8
    bottomPadding: 8
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    opacity: enabled ? 1 : 0.45

    contentItem: Row {
        spacing: 5

        KestroIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: control.iconName.length > 0
            name: control.iconName
            size: control.labelSize - 1
            color: control.tint
        }
        KestroText {
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            size: control.labelSize
            weight: Font.Bold
            color: control.tint
        }
    }
    background: Rectangle {
        radius: height / 2
        color: control.fill
        opacity: control.down ? 0.85 : 1
    }
}
