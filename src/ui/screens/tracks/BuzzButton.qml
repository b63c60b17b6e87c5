import QtQuick
import Kestro.Design

// "バズを聴く": plays the busiest stretch of a track's comments. Light accent text on a faint
// accent capsule with an accent rim.
KestroButtonBase {
    id: control

    text: "バズを聴く"
    leftPadding: 14
    rightPadding: 14
    topPadding: 8
    bottomPadding: 8
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    contentItem: KestroText {
        text: control.text
        size: 12
        weight: Font.Bold
        color: KestroTokens.accentLight
    }
    background: Rectangle {
        radius: height / 2
        color: KestroTokens.alpha(KestroTokens.accent, control.down ? 0.2 : 0.12)
        border.width: 1
        border.color: KestroTokens.alpha(KestroTokens.accent, 0.45)
    }
}
