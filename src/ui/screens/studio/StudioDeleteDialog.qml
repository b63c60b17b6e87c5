import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Kestro.Design

// The confirmation in front of every studio delete: a title, an optional message, "キャンセル"
// and the destructive "削除". Shown while `presented`; "削除" emits `confirmed`, any other way of
// closing it ("キャンセル", Escape) emits `dismissed`. The owner clears `presented` either way.
Popup {
    id: dialog

    property string title
    property string message
    property bool presented: false

    signal confirmed()
    signal dismissed()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 22
    width: 340

    onPresentedChanged: presented ? open() : close()
    Component.onCompleted: if (presented) open()
    onClosed: if (presented) dismissed()

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    // Takes the keys as it opens (Tab stays inside, Escape cancels) and gives them back as it closes.
    KestroSheetFocus {
        popup: dialog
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
            color: KestroTokens.surface
            border.width: 1
            border.color: KestroTokens.alpha("#ffffff", 0.10)
        }
    }

    contentItem: Column {
        spacing: 8

        KestroText {
            objectName: "dialogTitle"
            width: dialog.availableWidth
            wrapMode: Text.Wrap
            text: dialog.title
            size: 15
            weight: Font.Bold
        }
        KestroText {
            objectName: "dialogMessage"
            visible: dialog.message.length > 0
            width: dialog.availableWidth
            wrapMode: Text.Wrap
            text: dialog.message
            size: 13
            weight: Font.Medium
            color: KestroTokens.textMuted
        }
        Item { width: 1; height: 10 }
        Row {
            x: dialog.availableWidth - width
            spacing: 10
            KestroSecondaryButton {
                objectName: "cancelDeleteButton"
                title: "キャンセル"
                tint: KestroTokens.textPrimary
                onClicked: dialog.close()
            }
            KestroSecondaryButton {
                objectName: "confirmDeleteButton"
                title: "削除"
                tint: KestroTokens.pink
                onClicked: dialog.confirmed()
            }
        }
    }
}
