import QtQuick
import Kestro.Design
import Kestro.AppleMusic

// A song title on one line, followed by the compact Apple Music badge when `showsBadge`. The badge
// keeps its full width; the title is cut short first.
Item {
    id: root

    property string text
    property real size: 13
    property color color: KestroTokens.textPrimary
    property bool showsBadge: false
    property real spacing: 6

    implicitWidth: title.implicitWidth + (badge.visible ? spacing + badge.width : 0)
    implicitHeight: Math.max(title.implicitHeight, badge.visible ? badge.height : 0)

    KestroText {
        id: title
        objectName: "title"
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, Math.max(0, root.width - (badge.visible ? root.spacing + badge.width : 0)))
        text: root.text
        size: root.size
        weight: Font.Bold
        color: root.color
        maximumLineCount: 1
    }
    AppleMusicBadge {
        id: badge
        objectName: "appleMusicBadge"
        visible: root.showsBadge
        compact: true
        x: title.width + root.spacing
        anchors.verticalCenter: parent.verticalCenter
    }
}
