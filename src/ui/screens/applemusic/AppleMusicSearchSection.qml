import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestro.App
import Kestro.Design
import Kestro.AppleMusic
import Kestro.Screens

// A self-contained panel that searches the Apple Music catalog while the user types: at most 12
// songs, each of which can be opened (`openSong`), played from the start, or added to one of the
// user's playlists in the add-to-playlist sheet. A user who has not connected Apple Music is told
// that previews play anyway.
Column {
    id: section
    objectName: "appleMusicSearchSection"

    required property AppEnvironment environment

    signal openSong(string catalogId)

    readonly property AppleMusicSearchModel vm: vm
    readonly property PlayerViewModel player: environment.playerViewModel

    spacing: 12

    AppleMusicSearchModel {
        id: vm
        environment: section.environment
    }

    Row {
        spacing: 8
        KestroText {
            anchors.verticalCenter: parent.verticalCenter
            text: "Apple Music で探す"
            size: 18
            weight: Font.Black
        }
        AppleMusicBadge {
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Rectangle {
        width: parent.width
        height: fieldRow.implicitHeight + 20
        radius: 8
        color: KestroTokens.surface

        RowLayout {
            id: fieldRow
            x: 12
            width: parent.width - 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            KestroIcon {
                name: "magnifyingglass"
                size: 13
                color: KestroTokens.textMuted
            }
            KestroTextField {
                id: field
                objectName: "searchField"
                Layout.fillWidth: true
                leftPadding: 0
                rightPadding: 0
                topPadding: 0
                bottomPadding: 0
                implicitWidth: 120
                background: null
                placeholder: "曲名・アーティスト"
                text: vm.query
                Accessible.name: "曲名・アーティスト"
                onTextEdited: vm.query = text
            }
        }
    }

    // The status area: searching, a failure, the list, or nothing.
    KestroSpinner {
        objectName: "searchingIndicator"
        visible: vm.isSearching
        small: true
    }

    KestroText {
        objectName: "searchError"
        visible: !vm.isSearching && vm.errorMessage.length > 0
        width: parent.width
        wrapMode: Text.Wrap
        text: vm.errorMessage
        size: 12
        weight: Font.Medium
        color: KestroTokens.pink
    }

    Rectangle {
        objectName: "resultList"
        visible: !vm.isSearching && vm.errorMessage.length === 0 && vm.results.count > 0
        width: parent.width
        height: results.implicitHeight
        radius: 10
        color: KestroTokens.surface

        Column {
            id: results
            width: parent.width

            Repeater {
                model: vm.results

                Column {
                    id: result
                    required property int index
                    required property appleMusicSong song
                    objectName: "result" + index
                    width: results.width

                    Item {
                        width: parent.width
                        implicitHeight: 44 + 16

                        RowLayout {
                            x: 12
                            width: parent.width - 24
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 12

                            KestroButtonBase {
                                objectName: "openButton"
                                Layout.fillWidth: true
                                implicitHeight: 44
                                focusRingRadius: 6
                                accessibleLabel: result.song.title + "、" + result.song.artistName
                                Accessible.role: Accessible.ListItem
                                contentItem: RowLayout {
                                    spacing: 12
                                    KestroArtView {
                                        Layout.preferredWidth: 44
                                        Layout.preferredHeight: 44
                                        art: result.song.art
                                        cornerRadius: 6
                                        showsShadow: true
                                    }
                                    Column {
                                        Layout.fillWidth: true
                                        Layout.rightMargin: 8
                                        spacing: 2
                                        KestroText {
                                            objectName: "title"
                                            width: Math.min(implicitWidth, parent.width)
                                            text: result.song.title
                                            size: 13
                                            weight: Font.Bold
                                            maximumLineCount: 1
                                        }
                                        KestroText {
                                            objectName: "artist"
                                            width: Math.min(implicitWidth, parent.width)
                                            text: result.song.artistName
                                            size: 11
                                            weight: Font.Medium
                                            color: KestroTokens.textMuted
                                            maximumLineCount: 1
                                        }
                                    }
                                }
                                onClicked: section.openSong(result.song.id)
                            }

                            KestroPlayButton {
                                objectName: "playButton"
                                size: 26
                                iconSize: 10
                                hoverEnabled: true
                                isPlaying: section.player.playingKey === section.player.songKey(result.song.id)
                                ToolTip.visible: hovered
                                ToolTip.delay: 600
                                ToolTip.text: "再生"
                                onClicked: AmRowSupport.playFromStart(section.player, result.song)
                            }

                            KestroButtonBase {
                                objectName: "addButton"
                                implicitWidth: 28
                                implicitHeight: 28
                                hoverEnabled: true
                                helpText: "プレイリストに追加"
                                ToolTip.delay: 600
                                contentItem: Item {
                                    KestroIcon {
                                        anchors.centerIn: parent
                                        name: "plus"
                                        size: 12
                                        color: KestroTokens.textMuted
                                    }
                                }
                                onClicked: addSheet.present(result.song)
                            }
                        }
                    }

                    // Every result but the last has a divider below it.
                    Rectangle {
                        objectName: "divider"
                        visible: result.index < vm.results.count - 1
                        width: parent.width
                        height: 1
                        color: KestroTokens.hairline
                    }
                }
            }
        }
    }

    KestroText {
        objectName: "previewHint"
        visible: !section.environment.appleMusicAuthService.authorized
        width: parent.width
        wrapMode: Text.Wrap
        text: "未連携でもプレビュー再生できます。フル再生は設定から連携してください。"
        size: 11
        weight: Font.Medium
        color: KestroTokens.textMuted
    }

    AddAmToPlaylistHost {
        id: addSheet
        environment: section.environment
    }
}
