import QtQuick
import Kestro.Design

// One tile of the studio's statistics: a caption in capitals and a whole number (64-bit; shown
// with all its digits, no separators).
Item {
    id: root

    property string label
    property var value: 0

    implicitWidth: Math.max(captionText.implicitWidth, valueText.implicitWidth) + 32
    implicitHeight: column.implicitHeight + 28

    KestroSurfacePanel {
        anchors.fill: parent
        cornerRadius: 16
        fillOpacity: 0.7
        strokeOpacity: 0.07
    }

    Column {
        id: column
        x: 16
        y: 14
        width: root.width - 32
        spacing: 4

        KestroText {
            id: captionText
            objectName: "caption"
            text: KestroFormat.captionText(root.label)
            size: 10.5
            weight: Font.Bold
            tracking: 1.0
            color: KestroTokens.textFaint
        }
        KestroText {
            id: valueText
            objectName: "value"
            text: KestroFormat.integerText(root.value)
            size: 22
            weight: Font.Bold
        }
    }
}
