import QtQuick
import QtQuick.Templates as T
import Kestro.Design

// A capsule choice of the upload page (the mode switch, the cover source, the creation origin):
// light filled while selected, outlined otherwise. A click emits `clicked`, selected or not.
KestroButtonBase {
    id: control

    // The label; the same as `text`.
    property alias title: control.text
    property bool selected: false
    property real textSize: 13

    Accessible.checkable: true
    Accessible.checked: control.selected

    leftPadding: 20
    rightPadding: 20
    topPadding: 8
    bottomPadding: 8
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    contentItem: KestroText {
        objectName: "title"
        text: control.text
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
