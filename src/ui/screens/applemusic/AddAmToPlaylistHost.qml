import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Kestro.App
import Kestro.Design
import Kestro.AppleMusic
import Kestro.Screens

// Presents the add-to-playlist sheet modally over the window for the song handed to present().
// Each presentation builds a new sheet; closing it (its close button, Escape, or the close after
// a successful add) leaves whatever presented it as it was.
Popup {
    id: host
    objectName: "addAmToPlaylistHost"

    required property AppEnvironment environment
    property appleMusicSong song
    // True from present() until the sheet has closed.
    property bool hasSong: false

    function present(song: appleMusicSong) {
        host.song = song
        host.hasSong = true
        open()
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    // Inside the frame's hairline.
    padding: 1
    width: 362
    height: 422

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    background: Item {
        KestroShadow {
            anchors.fill: parent
            cornerRadius: 12
            color: Qt.rgba(0, 0, 0, 0.5)
            blur: 24
            offsetY: 8
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: KestroTokens.surface
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.10)
        }
    }

    contentItem: Loader {
        active: host.visible && host.hasSong
        clip: true
        sourceComponent: AddAmToPlaylistSheet {
            environment: host.environment
            song: host.song
            cornerRadius: 11
            onDismissRequested: host.close()
        }
    }

    onClosed: host.hasSong = false

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 160; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120; easing.type: Easing.InCubic }
    }
}
