import QtQuick
import Kestro.Design

// The "Apple Music" tag beside anything from the Apple Music catalog. It always keeps its full
// width: a title next to it gives way (see AmTitleLine). `compact` is the form used inside rows.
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

    Accessible.role: Accessible.StaticText
    Accessible.name: "Apple Music"

    Row {
        id: content
        anchors.centerIn: parent
        spacing: root.compact ? 3 : 4

        KestroIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "music.note"
            size: root.compact ? 8 : 9
            color: KestroTokens.accentLight
            Accessible.ignored: true
        }
        KestroText {
            anchors.verticalCenter: parent.verticalCenter
            text: "Apple Music"
            size: 10
            weight: Font.Bold
            maximumLineCount: 1
            color: KestroTokens.accentLight
            Accessible.ignored: true
        }
    }
}
