import QtQuick
import Kestro.Design

// The large round play / pause button over a player's stage: a bold symbol on a translucent
// frosted circle with a faint white rim and a deep shadow. 72 points with a 22-point symbol in a
// page, 88 with 28 in the full-screen player.
KestroButtonBase {
    id: control

    property bool isPlaying: false
    property real size: 72
    property real iconSize: 22

    padding: 0
    implicitWidth: size
    implicitHeight: size

    accessibleLabel: isPlaying ? "一時停止" : "再生"

    contentItem: Item {
        KestroIcon {
            objectName: "glyph"
            anchors.centerIn: parent
            // The play triangle sits a little right so it looks centred.
            anchors.horizontalCenterOffset: control.isPlaying ? 0 : control.iconSize * 0.06
            name: control.isPlaying ? "pause.fill" : "play.fill"
            size: control.iconSize
            color: KestroTokens.textPrimary
        }
    }

    background: Item {
        KestroShadow {
            anchors.fill: parent
            cornerRadius: width / 2
            color: Qt.rgba(0, 0, 0, 0.45)
            blur: 16
            offsetY: 8
        }
        Rectangle {
            objectName: "disc"
            anchors.fill: parent
            radius: width / 2
            // A thin frosted layer: the stage shows through, lifted a little.
            color: Qt.rgba(1, 1, 1, control.down ? 0.18 : 0.12)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.2)
        }
    }
}
