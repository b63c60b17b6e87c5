import QtQuick
import Kestro.Design

// One tab chip of the home feed: the accent capsule with dark text when selected, an outlined
// clear capsule otherwise. Emits `clicked` whether or not it is selected.
KestroButtonBase {
    id: chip

    property string title
    property bool selected: false
    text: title
    leftPadding: 14
    rightPadding: 14
    topPadding: 7
    bottomPadding: 7
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    Accessible.name: title

    contentItem: KestroText {
        objectName: "title"
        text: chip.title
        size: 12.5
        weight: Font.Bold
        maximumLineCount: 1
        elide: Text.ElideNone
        color: chip.selected ? KestroTokens.background : KestroTokens.textSecondary
    }

    background: Rectangle {
        radius: height / 2
        color: chip.selected ? KestroTokens.accent : "transparent"
        border.width: chip.selected ? 0 : 1
        border.color: KestroTokens.alpha("#ffffff", 0.14)
    }
}
