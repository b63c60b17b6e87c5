import QtQuick
import Kestro.Design

// The still three-bar glyph that marks what is playing now.
Item {
    implicitWidth: 18
    implicitHeight: 16

    // The bars stand on the row's foot, placed from their own heights alone (an anchor to the
    // parent reads a null parent while the row is torn down).
    Row {
        anchors.centerIn: parent
        height: 14
        spacing: 2
        Repeater {
            model: [8, 14, 10]
            Rectangle {
                required property real modelData
                y: 14 - modelData
                width: 2.5
                height: modelData
                radius: width / 2
                color: KestroTokens.textPrimary
            }
        }
    }
}
