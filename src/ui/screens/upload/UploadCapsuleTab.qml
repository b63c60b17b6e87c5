import QtQuick
import QtQuick.Templates as T
import Kestro.Design

// A capsule choice of the upload page (the mode switch, the cover source, the creation origin):
// light filled while selected, outlined otherwise. A click emits `clicked`, selected or not.
T.AbstractButton {
    id: control

    property string title
    property bool selected: false
    property real textSize: 13

    focusPolicy: Qt.NoFocus
    hoverEnabled: false
    leftPadding: 20
    rightPadding: 20
    topPadding: 8
    bottomPadding: 8
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    contentItem: KestroText {
        objectName: "title"
        text: control.title
        size: control.textSize
        weight: Font.Bold
        color: control.selected ? KestroTokens.background : KestroTokens.textMuted
    }

    background: Rectangle {
        radius: height / 2
        color: control.selected ? KestroTokens.textPrimary : "transparent"
        border.width: 1
        border.color: control.selected ? KestroTokens.textPrimary : KestroTokens.alpha("#ffffff", 0.14)
    }
}
