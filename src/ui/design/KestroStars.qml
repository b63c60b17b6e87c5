import QtQuick
import Kestro.Design

// Five rating stars; the first `filled` are lit (below 0 none, above 5 all). Never animates.
Row {
    id: root

    property int filled: 0
    property real size: 10

    spacing: 1.5

    Repeater {
        model: 5
        KestroIcon {
            required property int index
            objectName: "star" + index
            anchors.verticalCenter: parent.verticalCenter
            name: "star.fill"
            size: root.size
            color: index < root.filled ? KestroTokens.yellow : KestroTokens.alpha("#ffffff", 0.14)
        }
    }
}
