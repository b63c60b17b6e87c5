import QtQuick
import Kestro.Design

// The follow button of the reviewer screens: "フォロー" on the accent capsule, "フォロー中" on a
// faint one. It shows the state it is given; the screen changes that once the backend answered.
// Tab reaches it and Return or Space presses it; it is named by its label.
KestroButtonBase {
    id: control

    property bool followed: false
    property real fontSize: 11
    property real sidePadding: 12
    property real capPadding: 7

    text: control.followed ? "フォロー中" : "フォロー"
    hoverEnabled: false
    leftPadding: sidePadding
    rightPadding: sidePadding
    topPadding: capPadding
    bottomPadding: capPadding
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    contentItem: KestroText {
        objectName: "followLabel"
        text: control.text
        size: control.fontSize
        weight: Font.Bold
        color: control.followed ? KestroTokens.textMuted : KestroTokens.background
    }
    background: Rectangle {
        radius: height / 2
        color: control.followed ? KestroTokens.alpha("#ffffff", 0.08) : KestroTokens.accent
    }
}
