import QtQuick
import Kestro.Design

// A square artwork tile with a title and subtitle that acts as one button (albums, playlists).
// `art` null means no artwork: a placeholder with the playlist symbol; an empty text is artwork.
KestroButtonBase {
    id: control

    property var art: null
    // The label; the same as `text`.
    property alias title: control.text
    property string subtitle

    readonly property bool hasArt: art !== null && art !== undefined

    focusRingRadius: 10
    Accessible.name: control.subtitle.length > 0 ? control.text + "、" + control.subtitle : control.text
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
            text: control.text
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
