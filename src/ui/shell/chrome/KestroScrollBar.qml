import QtQuick
import QtQuick.Controls.Basic
import Kestro.Design

// The one scroll bar of every scrolling view: a thin overlay knob that shows while the user
// scrolls (or points at it) and fades away afterwards. It takes no room from the content.
ScrollBar {
    id: bar
    objectName: "kestroScrollBar"

    readonly property bool isVertical: orientation === Qt.Vertical
    readonly property bool expanded: hovered || pressed

    policy: ScrollBar.AsNeeded
    minimumSize: 0.08
    padding: 2
    implicitWidth: isVertical ? (expanded ? 11 : 8) + leftPadding + rightPadding - 4 : 0
    implicitHeight: isVertical ? 0 : (expanded ? 11 : 8) + topPadding + bottomPadding - 4
    hoverEnabled: true

    background: null

    contentItem: Rectangle {
        implicitWidth: bar.expanded ? 7 : 4
        implicitHeight: bar.expanded ? 7 : 4
        radius: Math.min(width, height) / 2
        color: bar.pressed ? KestroTokens.textMuted : KestroTokens.textSecondary
        opacity: 0
        Behavior on implicitWidth { NumberAnimation { duration: 120 } }
        Behavior on implicitHeight { NumberAnimation { duration: 120 } }

        states: State {
            name: "active"
            when: bar.size < 1.0 && (bar.active || bar.hovered || bar.pressed)
            PropertyChanges { target: bar.contentItem; opacity: 0.45 }
        }
        transitions: Transition {
            from: "active"
            SequentialAnimation {
                PauseAnimation { duration: 600 }
                NumberAnimation { target: bar.contentItem; property: "opacity"; duration: 300; to: 0 }
            }
        }
    }
}
