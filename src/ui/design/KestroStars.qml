import QtQuick
import Kestro.Design

// Five rating stars; the first `filled` are lit (below 0 none, above 5 all). Never animates.
Row {
    id: root

    property int filled: 0
    property real size: 10

    spacing: 1.5

    // The five share one frame, so the row lines them up without anchors (an anchor to the parent
    // reads a null parent while the row is torn down).
    Repeater {
        model: 5
        KestroIcon {
            required property int index
            objectName: "star" + index
            name: "star.fill"
            size: root.size
            color: index < root.filled ? KestroTokens.yellow : KestroTokens.alpha("#ffffff", 0.14)
        }
    }
}
