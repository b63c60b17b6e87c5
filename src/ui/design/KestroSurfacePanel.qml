import QtQuick
import Kestro.Design

// The flat translucent panel behind the studio's rows and statistic cards: `surface` at
// `fillOpacity` with a 1-point inner outline of white at `strokeOpacity`. No shadow.
Item {
    id: root

    property real cornerRadius: 14
    property real fillOpacity: 0.8
    property real strokeOpacity: 0.06

    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: KestroTokens.alpha(KestroTokens.surface, root.fillOpacity)
    }
    Rectangle {
        anchors.fill: parent
        radius: root.cornerRadius
        color: "transparent"
        border.width: 1
        border.color: KestroTokens.alpha("#ffffff", root.strokeOpacity)
    }
}
