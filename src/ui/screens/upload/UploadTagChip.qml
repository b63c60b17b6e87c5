import QtQuick
import QtQuick.Templates as T
import Kestro.Design

// A genre tag chip: accent filled while the tag is chosen, outlined otherwise; its title always
// keeps its full width on one line.
KestroButtonBase {
    id: control

    // The label; the same as `text`.
    property alias title: control.text
    property bool selected: false

    Accessible.checkable: true
    Accessible.checked: control.selected

    leftPadding: 16
    rightPadding: 16
    topPadding: 7
    bottomPadding: 7
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    contentItem: KestroText {
        objectName: "title"
        text: control.text
        size: 12
        weight: control.selected ? Font.Bold : Font.DemiBold
        maximumLineCount: 1
        wrapMode: Text.NoWrap
        elide: Text.ElideNone
        color: control.selected ? KestroTokens.background : KestroTokens.textSecondary
    }

    background: Rectangle {
        radius: height / 2
        color: control.selected ? KestroTokens.accent : "transparent"
        border.width: 1
        border.color: control.selected ? KestroTokens.accent : KestroTokens.alpha("#ffffff", 0.14)
    }
}
