import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestro.App
import Kestro.Design
import Kestro.AppleMusic
import Kestro.Screens

// Adds one Apple Music song to one of the signed-in user's own playlists: lists them, adds the
// song to the row clicked, confirms, and asks to close 700 ms later. Each presentation makes a new
// sheet (AddAmToPlaylistHost does), so each one starts from the beginning.
Item {
    id: sheet
    objectName: "addAmToPlaylistSheet"

    required property AppEnvironment environment
    required property appleMusicSong song
    // The corners of the frame the sheet is shown in.
    property real cornerRadius: 0

    signal dismissRequested()

    // Takes the keys while it shows (Tab stays in its popup) and gives them back as it goes;
    // Escape closes it like "閉じる".
    KestroSheetFocus {}
    Keys.onEscapePressed: sheet.dismissRequested()

    readonly property AddAmToPlaylistViewModel vm: vm

    implicitWidth: 360
    implicitHeight: 420

    AddAmToPlaylistViewModel {
        id: vm
        environment: sheet.environment
        song: sheet.song
        onDismissRequested: sheet.dismissRequested()
    }

    Component.onCompleted: vm.startLoad()

    Rectangle {
        anchors.fill: parent
        radius: sheet.cornerRadius
        color: KestroTokens.surface
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 8

            Column {
                Layout.fillWidth: true
                spacing: 4
                KestroText {
                    text: "プレイリストに追加"
                    size: 15
                    weight: Font.Bold
                }
                KestroText {
                    objectName: "songTitle"
                    width: parent.width
                    text: sheet.song.title
                    size: 12
                    weight: Font.Medium
                    color: KestroTokens.textMuted
                    maximumLineCount: 1
                }
            }

            KestroButtonBase {
                id: closeButton
                objectName: "closeButton"
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: implicitContentWidth
                implicitHeight: implicitContentHeight
                focusRingRadius: 4
                text: "閉じる"
                contentItem: KestroText {
                    text: closeButton.text
                    size: 13
                    color: KestroTokens.textMuted
                }
                onClicked: sheet.dismissRequested()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: KestroTokens.alpha("#ffffff", 0.06)
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            KestroSpinner {
                objectName: "loadingIndicator"
                visible: vm.isLoading
                anchors.centerIn: parent
            }

            KestroText {
                objectName: "emptyText"
                visible: !vm.isLoading && vm.playlists.count === 0
                x: 16
                y: 16
                width: parent.width - 32
                text: "自分のプレイリストがありません"
                size: 12
                weight: Font.Medium
                color: KestroTokens.textMuted
            }

            Flickable {
                id: scroller
                objectName: "playlistList"
                visible: !vm.isLoading && vm.playlists.count > 0
                anchors.fill: parent
                clip: true
                contentWidth: width
                contentHeight: rows.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                T.ScrollBar.vertical: KestroScrollBar {}

                Column {
                    id: rows
                    width: scroller.width

                    Repeater {
                        model: vm.playlists

                        Column {
                            id: entry
                            required property int index
                            required property string playlistId
                            required property string title
                            width: rows.width

                            KestroButtonBase {
                                objectName: "playlistRow" + entry.index
                                width: parent.width
                                focusRingRadius: 0
                                enabled: !vm.isSaving
                                opacity: enabled ? 1 : 0.5
                                leftPadding: 16
                                rightPadding: 16
                                topPadding: 12
                                bottomPadding: 12
                                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                                text: entry.title
                                contentItem: RowLayout {
                                    spacing: 8
                                    KestroText {
                                        objectName: "playlistTitle"
                                        Layout.fillWidth: true
                                        text: entry.title
                                        size: 13
                                        weight: Font.DemiBold
                                        maximumLineCount: 1
                                    }
                                    KestroIcon {
                                        name: "plus.circle"
                                        size: 14
                                        color: KestroTokens.accent
                                    }
                                }
                                onClicked: vm.addTo(entry.playlistId)
                            }
                            Rectangle {
                                width: parent.width
                                height: 1
                                color: KestroTokens.alpha("#ffffff", 0.06)
                            }
                        }
                    }
                }
            }
        }

        KestroText {
            objectName: "errorMessage"
            visible: vm.errorMessage.length > 0
            Layout.fillWidth: true
            padding: 12
            wrapMode: Text.Wrap
            text: vm.errorMessage
            size: 11
            weight: Font.Medium
            color: KestroTokens.pink
        }

        KestroText {
            objectName: "successMessage"
            visible: vm.successMessage.length > 0
            Layout.fillWidth: true
            padding: 12
            wrapMode: Text.Wrap
            text: vm.successMessage
            size: 11
            weight: Font.Medium
            color: KestroTokens.accent
        }
    }
}
