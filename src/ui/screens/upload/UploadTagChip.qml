import QtQuick
import QtQuick.Templates as T
import Kestro.Design

// A genre tag chip: accent filled while the tag is chosen, outlined otherwise; its title always
// keeps its full width on one line.
T.AbstractButton {
    id: control

    property string title
    property bool selected: false

    focusPolicy: Qt.NoFocus
    hoverEnabled: false
    leftPadding: 16
    rightPadding: 16
    topPadding: 7
    bottomPadding: 7
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    contentItem: KestroText {
        objectName: "title"
        text: control.title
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
