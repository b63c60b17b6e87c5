import QtQuick
import QtQuick.Controls.Basic
import Kestro.App
import Kestro.Design
import Kestro.AppleMusic
import Kestro.Screens

// "次に聴く": cached Apple Music songs as compact song rows (they open their page or play) and own
// tracks as two-line rows that open their page, with "再生" in their context menu.
Column {
    id: list

    required property PlayerViewModel player
    property RowListModel items: null

    signal openSong(string catalogId)
    signal openTrack(real trackId)
    signal playTrack(int index)

    spacing: 10

    KestroText {
        text: "次に聴く"
        size: 15
        weight: Font.Bold
    }

    KestroText {
        objectName: "noUpNext"
        visible: !list.items || list.items.count === 0
        text: "候補がありません"
        size: 12
        weight: Font.Medium
        color: KestroTokens.textMuted
    }

    // The inside of an own track's row; its own component, so the button's content carries no ids.
    component TrackLabel: Item {
        id: label
        required property string art
        required property string title
        required property string creatorName

        implicitHeight: 40

        KestroArtView {
            id: cover
            width: 40
            height: 40
            anchors.verticalCenter: parent.verticalCenter
            art: label.art
            cornerRadius: 6
            showsShadow: true
        }
        Column {
            anchors.left: cover.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            KestroText {
                objectName: "title"
                width: parent.width
                maximumLineCount: 1
                text: label.title
                size: 12.5
                weight: Font.Bold
            }
            KestroText {
                objectName: "creator"
                width: parent.width
                maximumLineCount: 1
                text: label.creatorName
                size: 11
                weight: Font.Medium
                color: KestroTokens.textMuted
            }
        }
    }

    Repeater {
        model: list.items
        delegate: Loader {
            id: entry
            required property int index
            required property string itemKey
            required property bool isAppleMusic
            required property appleMusicSong song
            required property real ratingAvg
            required property bool isAvailable
            required property real trackId
            required property string title
            required property string creatorName
            required property string art

            objectName: "upNextRow" + index
            width: list.width
            sourceComponent: isAppleMusic ? songRow : trackRow

            Component {
                id: songRow
                AmMixRow {
                    player: list.player
                    song: entry.song
                    ratingAvg: entry.ratingAvg
                    isAvailable: entry.isAvailable
                    variant: AmMixRow.Compact
                    showsAppleBadge: true
                    onOpenSong: catalogId => list.openSong(catalogId)
                }
            }

            Component {
                id: trackRow
                KestroButtonBase {
                    id: button
                    objectName: "trackButton"
                    padding: 0
                    implicitHeight: implicitContentHeight
                    focusRingRadius: 6
                    accessibleLabel: entry.title + "、" + entry.creatorName
                    Accessible.role: Accessible.ListItem
                    onClicked: list.openTrack(entry.trackId)
                    // The menu key or Shift+F10 opens the row's menu, as the right button does.
                    Keys.onPressed: event => {
                        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && event.modifiers === Qt.ShiftModifier)) {
                            event.accepted = true
                            menu.popup(button, 0, button.height)
                        }
                    }
                    contentItem: TrackLabel {
                        art: entry.art
                        title: entry.title
                        creatorName: entry.creatorName
                    }
                    background: Item {}

                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: menu.popup()
                    }
                    Menu {
                        id: menu
                        objectName: "trackMenu"
                        padding: 4
                        background: Rectangle {
                            implicitWidth: 140
                            radius: 8
                            color: KestroTokens.surface
                            border.width: 1
                            border.color: Qt.rgba(1, 1, 1, 0.1)
                        }
                        MenuItem {
                            id: playItem
                            objectName: "playTrackItem"
                            text: "再生"
                            onTriggered: list.playTrack(entry.index)
                            contentItem: KestroText {
                                text: "再生"
                                size: 13
                                weight: Font.Medium
                            }
                            background: Rectangle {
                                radius: 6
                                color: playItem.highlighted ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                            }
                        }
                    }
                }
            }
        }
    }
}
