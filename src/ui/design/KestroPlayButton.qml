import QtQuick
import Kestro.Design

// The round play / pause button of cards and rows, with its accent glow. Named "再生" or "一時停止"
// unless the caller gives a help text.
KestroButtonBase {
    id: control

    property bool isPlaying: false
    property real size: 26
    property real iconSize: 10

    accessibleLabel: control.isPlaying ? "一時停止" : "再生"
    padding: 0
    implicitWidth: size
    implicitHeight: size

    contentItem: Item {
        KestroIcon {
            objectName: "glyph"
            anchors.centerIn: parent
            // The play triangle sits half a point right so it looks centred.
            anchors.horizontalCenterOffset: control.isPlaying ? 0 : 0.5
            name: control.isPlaying ? "pause.fill" : "play.fill"
            size: control.iconSize
            color: KestroTokens.background
        }
    }

    background: Item {
        KestroShadow {
            anchors.fill: parent
            cornerRadius: width / 2
            color: KestroTokens.alpha(KestroTokens.accent, 0.45)
            blur: 8
            offsetY: 3
        }
        Rectangle {
            objectName: "disc"
            anchors.fill: parent
            radius: width / 2
            color: control.isPlaying ? KestroTokens.accentLight : KestroTokens.accent
        }
    }
}
