import QtQuick
import Kestro.Design

// Tells that a list or screen has nothing to show: a symbol, a title and an optional message.
// Takes the full width offered, centred, 48 points of space above and below.
Item {
    id: root

    property string title
    property string systemImage
    // null (or undefined) means no message line.
    property var message: null

    readonly property bool hasMessage: message !== null && message !== undefined

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight + 96

    Column {
        id: column
        y: 48
        width: root.width
        spacing: 12

        KestroIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.systemImage
            size: 28
            color: KestroTokens.textFaint
        }
        KestroText {
            objectName: "title"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, column.width)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            size: 15
            weight: Font.Bold
        }
        KestroText {
            objectName: "message"
            visible: root.hasMessage
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, column.width)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            text: root.hasMessage ? String(root.message) : ""
            size: 13
            weight: Font.Medium
            color: KestroTokens.textMuted
        }
    }
}
