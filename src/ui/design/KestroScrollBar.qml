import QtQuick
import QtQuick.Templates as T
import Kestro.Design

// Scroll bar of the app's pages and lists: a thin capsule over the content that shows only while
// scrolling, no track, no arrows, no platform look. Attach it to a page's scroll area with
// `T.ScrollBar.vertical: KestroScrollBar {}`.
T.ScrollBar {
    id: control
    objectName: "scrollBar"

    implicitWidth: orientation === Qt.Vertical ? 10 : 0
    implicitHeight: orientation === Qt.Horizontal ? 10 : 0
    padding: 2
    minimumSize: 0.08
    visible: control.policy !== T.ScrollBar.AlwaysOff && control.size < 1.0

    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: Math.min(width, height) / 2
        color: KestroTokens.alpha("#ffffff", control.pressed ? 0.45 : 0.3)
        opacity: control.active ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 300 } }
    }
}
