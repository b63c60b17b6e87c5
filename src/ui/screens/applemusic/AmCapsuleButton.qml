import QtQuick
import QtQuick.Templates as T
import Kestro.Design

// The song page's capsule buttons: a bold label, optionally after a symbol, on a filled capsule.
// The accent fill with the background colour's text is the default; a disabled button fades.
T.AbstractButton {
    id: control

    property string label
    property string iconName
    property real labelSize: 12
    property color fill: KestroTokens.accent
    property color tint: KestroTokens.background

    focusPolicy: Qt.NoFocus
    leftPadding: 14
    rightPadding: 14
    topPadding: 8
    bottomPadding: 8
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    opacity: enabled ? 1 : 0.45

    Accessible.name: label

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
            text: control.label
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
