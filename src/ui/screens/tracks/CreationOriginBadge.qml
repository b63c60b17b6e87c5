import QtQuick
import Kestro.Design

// How a track was made, after its title: "AI", "一部AI" or "非AI" for the stored words "ai",
// "hybrid" and "human", matched exactly. Any other value (or none) draws nothing and takes no
// room. Has no state and no action.
Item {
    id: root

    // The track's raw creation origin: a text, or null when it has none.
    property var origin: null

    readonly property var style: {
        switch (root.origin) {
        case "ai":
            return { label: "AI", text: Qt.rgba(0.83, 0.66, 1.0, 1), hue: Qt.rgba(0.73, 0.43, 1.0, 1), fill: 0.12, border: 0.35 }
        case "hybrid":
            return { label: "一部AI", text: Qt.rgba(0.48, 0.83, 1.0, 1), hue: Qt.rgba(0.29, 0.78, 1.0, 1), fill: 0.10, border: 0.35 }
        case "human":
            return { label: "非AI", text: KestroTokens.textMuted, hue: Qt.rgba(1, 1, 1, 1), fill: 0.06, border: 0.14 }
        default:
            return null
        }
    }
    readonly property string label: style ? style.label : ""

    visible: style !== null
    implicitWidth: style ? text.implicitWidth + 12 : 0
    implicitHeight: style ? text.implicitHeight + 6 : 0
    // Lines up with the text it follows.
    baselineOffset: text.y + text.baselineOffset

    Accessible.role: Accessible.StaticText
    Accessible.name: "制作区分 " + root.label

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: root.style ? KestroTokens.alpha(root.style.hue, root.style.fill) : "transparent"
        border.width: 1
        border.color: root.style ? KestroTokens.alpha(root.style.hue, root.style.border) : "transparent"
    }

    KestroText {
        id: text
        objectName: "label"
        anchors.centerIn: parent
        text: root.label
        size: 10
        weight: Font.Bold
        color: root.style ? root.style.text : KestroTokens.textMuted
    }
}
