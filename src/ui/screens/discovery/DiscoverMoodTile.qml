import QtQuick
import Kestro.Design

// One mood of the discover screen: its label on the mood's diagonal gradient, outlined in the
// light accent and fully opaque when selected. Tab reaches it; Return or Space picks it.
KestroButtonBase {
    id: tile

    property string title
    property bool selected: false
    // The two gradient colours, from the top-leading to the bottom-trailing corner.
    property var colors: []
    focusRingRadius: 12
    text: title
    leftPadding: 14
    rightPadding: 14
    topPadding: 28
    bottomPadding: 28
    implicitWidth: 140
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    opacity: selected ? 1 : 0.85
    Accessible.name: title

    contentItem: KestroText {
        objectName: "title"
        text: tile.title
        size: 13
        weight: Font.Bold
        maximumLineCount: 1
    }

    background: KestroShapePainter {
        cornerRadius: 12
        colors: tile.colors
        start: Qt.point(0, 0)
        end: Qt.point(1, 1)
        strokeColor: tile.selected ? KestroTokens.accentLight : KestroTokens.alpha("#ffffff", 0.08)
        strokeWidth: tile.selected ? 1.5 : 1
    }
}
