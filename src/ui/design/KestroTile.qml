import QtQuick
import QtQuick.Templates as T
import Kestro.Design

// A square artwork tile with a title and subtitle that acts as one button (albums, playlists).
// `art` null means no artwork: a placeholder with the playlist symbol; an empty text is artwork.
T.AbstractButton {
    id: control

    property var art: null
    property string title
    property string subtitle

    readonly property bool hasArt: art !== null && art !== undefined

    focusPolicy: Qt.NoFocus
    hoverEnabled: false
    padding: 0
    implicitWidth: 160
    implicitHeight: implicitContentHeight

    contentItem: Column {
        spacing: 8

        Item {
            width: control.width
            height: width
            KestroArtView {
                objectName: "artwork"
                visible: control.hasArt
                anchors.fill: parent
                art: control.hasArt ? String(control.art) : ""
                cornerRadius: 10
                showsShadow: true
            }
            Rectangle {
                objectName: "placeholder"
                visible: !control.hasArt
                anchors.fill: parent
                radius: 10
                color: KestroTokens.raisedSurface
                KestroIcon {
                    anchors.centerIn: parent
                    name: "music.note.list"
                    size: 13
                    color: KestroTokens.textMuted
                }
            }
        }
        KestroText {
            width: control.width
            maximumLineCount: 1
            text: control.title
            size: 13
            weight: Font.Bold
        }
        KestroText {
            width: control.width
            maximumLineCount: 1
            text: control.subtitle
            size: 11
            weight: Font.Medium
            color: KestroTokens.textMuted
        }
    }
}
