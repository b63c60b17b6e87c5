import QtQuick
import Kestro.Design

// The small "Apple Music" label that follows a title while an Apple Music item is shown.
Rectangle {
    id: root

    property bool compact: false

    readonly property real padX: compact ? 6 : 7
    readonly property real padY: compact ? 2.5 : 3

    implicitWidth: content.implicitWidth + 2 * padX
    implicitHeight: content.implicitHeight + 2 * padY
    width: implicitWidth
    height: implicitHeight
    radius: 6
    color: KestroTokens.alpha(KestroTokens.accent, 0.12)
    border.width: 1
    border.color: KestroTokens.alpha(KestroTokens.accent, 0.35)

    Row {
        id: content
        anchors.centerIn: parent
        spacing: root.compact ? 3 : 4

        KestroIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "music.note"
            size: root.compact ? 8 : 9
            color: KestroTokens.accentLight
        }
        KestroText {
            anchors.verticalCenter: parent.verticalCenter
            text: "Apple Music"
            size: 10
            weight: Font.Bold
            color: KestroTokens.accentLight
        }
    }
}
