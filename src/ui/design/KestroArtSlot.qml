import QtQuick
import Kestro.Design

// Where the design components draw artwork: the art value as a diagonal gradient clipped to a
// rounded rectangle or circle, with a faint ring and an optional shadow. It stands in for the
// full art view (remote images, palettes) and keeps the same fields, so components need not
// change when that view takes its place.
Item {
    id: root

    property string art
    property real cornerRadius: 8
    property bool showsShadow: false
    property bool isCircle: false

    readonly property real clipRadius: isCircle ? Math.min(width, height) / 2 : cornerRadius

    function colorsFor(text) {
        const found = text.match(/#[0-9A-Fa-f]{6}/g)
        if (found && found.length > 1)
            return found
        const palettes = [[KestroTokens.accent, KestroTokens.orange], [KestroTokens.orange, KestroTokens.yellow],
                          [KestroTokens.pink, KestroTokens.accent], [KestroTokens.blue, "#B96EFF"],
                          [KestroTokens.green, KestroTokens.blue], ["#FF6E9A", "#FF9A4A"],
                          ["#4A8FFF", "#8A8F9B"], ["#6E8BFF", KestroTokens.accentLight]]
        let h = 0
        for (let i = 0; i < text.length; ++i)
            h = (h * 31 + text.charCodeAt(i)) | 0
        return palettes[Math.abs(h) % 8]
    }

    KestroShadow {
        visible: root.showsShadow
        anchors.fill: parent
        cornerRadius: root.clipRadius
        color: Qt.rgba(0, 0, 0, 0.35)
        blur: 6
        offsetY: 3
    }
    KestroShapePainter {
        anchors.fill: parent
        cornerRadius: root.clipRadius
        colors: root.colorsFor(root.art)
        strokeColor: KestroTokens.alpha("#ffffff", 0.08)
        strokeWidth: 0.5
    }
}
