import QtQuick
import Kestro.Design

// A reviewer's badge after their name: its label on a small stroked capsule in the badge's
// colours (殿堂入り and ゴールド in yellow, シルバー in grey, ブロンズ in the platform's orange).
Item {
    id: root

    // The badge's label, as the view models give it.
    property string badge

    // 0 殿堂入り, 1 ゴールド, 2 シルバー, 3 ブロンズ.
    readonly property int tone: badge === "殿堂入り" ? 0 : badge === "ゴールド" ? 1 : badge === "シルバー" ? 2 : 3
    // The desktop's standard orange in its dark appearance, not the design system's orange.
    readonly property color platformOrange: "#FF9F0A"
    readonly property color hue: tone <= 1 ? KestroTokens.yellow : tone === 2 ? "#ffffff" : platformOrange
    readonly property color fillColor: KestroTokens.alpha(hue, [0.15, 0.10, 0.08, 0.10][tone])
    readonly property color strokeColor: KestroTokens.alpha(hue, [0.40, 0.25, 0.18, 0.30][tone])
    readonly property color textColor: tone === 2 ? KestroTokens.textSecondary : KestroTokens.alpha(hue, tone === 3 ? 0.90 : 1)

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 6

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.fillColor
        border.width: 1
        border.color: root.strokeColor
    }
    KestroText {
        id: label
        objectName: "badgeLabel"
        anchors.centerIn: parent
        text: root.badge
        size: 10
        weight: Font.Bold
        color: root.textColor
    }
}
