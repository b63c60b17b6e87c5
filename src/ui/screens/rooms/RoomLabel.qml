import QtQuick
import Kestro.Design

// A symbol followed by a text, both in the text's colour: the facts of a room card and page.
Row {
    id: root

    property string iconName
    property string text
    property real size: 13
    property color color: KestroTokens.textMuted

    spacing: 4

    KestroIcon {
        anchors.verticalCenter: parent.verticalCenter
        name: root.iconName
        size: root.size
        color: root.color
    }
    KestroText {
        objectName: "labelText"
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        size: root.size
        weight: Font.Medium
        color: root.color
    }
}
