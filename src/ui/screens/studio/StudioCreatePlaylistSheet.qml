import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Kestro.Design
import Kestro.Studio

// The create-playlist sheet over the dashboard, up while the view model's `showCreatePlaylist`
// is set: a title field bound to `newPlaylistTitle`, "キャンセル" (closes, keeps the text) and
// "作成", busy while a creation runs. Its failures show on the dashboard behind it.
Popup {
    id: sheet

    required property StudioViewModel viewModel

    signal createRequested()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 24
    width: 420
    height: 220

    readonly property bool presented: viewModel.showCreatePlaylist
    onPresentedChanged: presented ? open() : close()
    Component.onCompleted: if (presented) open()
    onClosed: sheet.viewModel.showCreatePlaylist = false

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    // Takes the keys as it opens, in the title field (Tab stays inside, Escape closes it); the
    // focus goes back where it was as the sheet closes.
    KestroSheetFocus {
        popup: sheet
    }

    background: Item {
        KestroShadow {
            anchors.fill: parent
            cornerRadius: 14
            color: Qt.rgba(0, 0, 0, 0.5)
            blur: 24
            offsetY: 8
        }
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: KestroTokens.background
            border.width: 1
            border.color: KestroTokens.alpha("#ffffff", 0.10)
        }
    }

    contentItem: Column {
        spacing: 16

        KestroText {
            text: "プレイリストを作成"
            size: 18
            weight: Font.Black
        }
        KestroTextField {
            objectName: "playlistTitleField"
            // Takes the keys when the sheet opens.
            focus: true
            width: parent.width
            placeholder: "タイトル"
            text: sheet.viewModel.newPlaylistTitle
            onTextEdited: sheet.viewModel.newPlaylistTitle = text
            onAccepted: sheet.createRequested()
        }
        Row {
            spacing: 8
            KestroSecondaryButton {
                objectName: "cancelCreateButton"
                anchors.verticalCenter: parent.verticalCenter
                title: "キャンセル"
                tint: KestroTokens.textPrimary
                onClicked: sheet.viewModel.showCreatePlaylist = false
            }
            KestroPrimaryButton {
                objectName: "createButton"
                anchors.verticalCenter: parent.verticalCenter
                title: "作成"
                iconName: "plus"
                isBusy: sheet.viewModel.isCreatingPlaylist
                onClicked: sheet.createRequested()
            }
        }
    }
}
