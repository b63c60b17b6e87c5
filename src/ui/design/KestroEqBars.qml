import QtQuick
import Kestro.Design

// The still three-bar glyph that marks what is playing now.
Item {
    implicitWidth: 18
    implicitHeight: 16

    Row {
        anchors.centerIn: parent
        height: 14
        spacing: 2
        Repeater {
            model: [8, 14, 10]
            Rectangle {
                required property var modelData
                anchors.bottom: parent.bottom
                width: 2.5
                height: modelData
                radius: width / 2
                color: KestroTokens.textPrimary
            }
        }
    }
}
