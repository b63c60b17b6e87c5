import QtQuick
import Kestro.Design

// One capsule filter chip. Shows `selected` as given and emits `clicked` whatever it is; the
// title always keeps its full width on one line.
KestroButtonBase {
    id: control

    // The label; the same as `text`.
    property alias title: control.text
    property bool selected: false

    Accessible.checkable: true
    Accessible.checked: control.selected
    leftPadding: 14
    rightPadding: 14
    topPadding: 7
    bottomPadding: 7
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    contentItem: KestroText {
        objectName: "title"
        text: control.text
        size: 12
        weight: Font.DemiBold
        maximumLineCount: 1
        elide: Text.ElideNone
        wrapMode: Text.NoWrap
        color: control.selected ? KestroTokens.accent : KestroTokens.textSecondary
    }

    background: Rectangle {
        radius: height / 2
        color: control.selected ? KestroTokens.alpha(KestroTokens.accent, 0.14) : KestroTokens.alpha("#ffffff", 0.04)
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: "transparent"
            border.width: 1
            border.color: control.selected ? KestroTokens.alpha(KestroTokens.accent, 0.55) : KestroTokens.divider
        }
    }
}
