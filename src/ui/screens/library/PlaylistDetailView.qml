import QtQuick
import QtQuick.Templates as T
import Kestro.App
import Kestro.Design
import Kestro.AppleMusic
import Kestro.Library
import Kestro.Screens
import Kestro.Tracks

// One playlist's page: artwork, title, owner and entry count, description and play-all over the
// playlist's entries as numbered rows mixing own tracks and Apple Music songs. Each row plays from
// its place with the whole playlist as the player's queue; the playlist's owner can remove entries
// from a row's trash button or its menu. Asks the shell to open a track or an Apple Music song.
// Loads each time it comes on display; rows are built as they scroll into view.
ScreenPage {
    id: page

    required property AppEnvironment environment
    required property string playlistId
    signal openTrack(real trackId)
    signal openAppleMusic(string catalogId)

    readonly property PlayerViewModel player: environment.playerViewModel

    // A failed load (a reload too) shows the failure: the page loads again as it comes on display
    // (and after a removal). An empty playlist shows its header over no rows.
    viewModel: pageModel
    emptyShowsContent: true

    // Loads the new playlist by itself when the id changes while the page shows.
    PlaylistDetailViewModel {
        id: pageModel
        environment: page.environment
        playlistId: page.playlistId
    }

    Rectangle {
        anchors.fill: parent
        color: KestroTokens.background

        ListView {
            id: list
            objectName: "playlistPage"
            T.ScrollBar.vertical: KestroScrollBar {}
            anchors.fill: parent
            leftMargin: KestroTokens.pageMargin
            rightMargin: KestroTokens.pageMargin
            topMargin: 24
            bottomMargin: 32
            spacing: 4
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            // The arrow keys move the current entry while one has the focus (Tab reaches them);
            // Return opens it, the menu key opens its menu.
            keyNavigationEnabled: true
            currentIndex: -1
            model: pageModel.items
            onCurrentIndexChanged: {
                if (activeFocus && currentItem)
                    currentItem.forceActiveFocus(Qt.TabFocusReason)
            }
            readonly property real rowWidth: width - leftMargin - rightMargin

            header: Item {
                width: list.rowWidth
                // The header's own padding of 8, then the page's gap before its list.
                height: header.height + 8 + 26

                Item {
                    id: header
                    objectName: "header"
                    width: parent.width
                    height: Math.max(cover.height, info.implicitHeight)

                    Item {
                        id: cover
                        width: 160
                        height: 160
                        y: parent.height - height

                        KestroShadow {
                            anchors.fill: parent
                            cornerRadius: 16
                            color: Qt.rgba(0, 0, 0, 0.5)
                            blur: 20
                            offsetY: 10
                        }
                        KestroArtView {
                            objectName: "cover"
                            anchors.fill: parent
                            art: pageModel.headerArt
                            cornerRadius: 16
                            showsShadow: true
                        }
                    }

                    Column {
                        id: info
                        x: cover.width + 20
                        y: parent.height - height
                        width: parent.width - x
                        spacing: 8

                        KestroText {
                            text: "PLAYLIST"
                            size: 13.5
                            weight: Font.Bold
                            tracking: 1.6
                            color: KestroTokens.accentLight
                        }
                        KestroText {
                            objectName: "playlistTitle"
                            width: parent.width
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            text: pageModel.title
                            size: 28
                            weight: Font.Black
                        }
                        KestroText {
                            objectName: "countLine"
                            text: pageModel.countLine
                            size: 13
                            weight: Font.Medium
                            color: KestroTokens.textMuted
                        }
                        KestroText {
                            objectName: "description"
                            visible: pageModel.playlistDescription.length > 0
                            width: Math.min(implicitWidth, parent.width)
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            text: pageModel.playlistDescription
                            size: 13
                            weight: Font.Medium
                            color: KestroTokens.textSecondary
                        }
                        Item {
                            visible: pageModel.items.count > 0
                            width: parent.width
                            height: playAll.height + 6
                            KestroPrimaryButton {
                                id: playAll
                                objectName: "playAllButton"
                                y: 6
                                iconName: "play.fill"
                                title: "すべて再生"
                                onClicked: pageModel.playFrom(0)
                            }
                        }
                        KestroText {
                            objectName: "removeError"
                            visible: pageModel.removeError.length > 0
                            width: Math.min(implicitWidth, parent.width)
                            wrapMode: Text.Wrap
                            text: pageModel.removeError
                            size: 11
                            weight: Font.Medium
                            color: KestroTokens.pink
                        }
                    }
                }
            }

            // Each entry's row (an own track's or a song's) takes the keyboard: it is named by its
            // title and creator or artist and opens on Return; its play and trash buttons follow
            // it by Tab.
            delegate: FocusScope {
                id: entryRow

                required property int index
                required property string entryId
                required property int number
                required property bool isKestro
                required property track track
                required property appleMusicSong song

                objectName: "entryRow"
                width: list.rowWidth
                height: Math.max(entryLoader.height, 28)
                onActiveFocusChanged: {
                    if (entryRow.activeFocus)
                        list.currentIndex = entryRow.index
                }

                KestroText {
                    id: position
                    objectName: "number"
                    width: 24
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignRight
                    text: KestroFormat.integerText(entryRow.number)
                    size: 13
                    weight: Font.Bold
                    color: KestroTokens.textFaint
                }

                Loader {
                    id: entryLoader
                    objectName: "entry"
                    focus: true
                    x: position.width + 10
                    width: parent.width - x - (trash.visible ? trash.width + 10 : 0)
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: entryRow.isKestro ? ownTrack : appleMusicSongRow
                }

                Component {
                    id: ownTrack
                    KestroTrackRow {
                        id: ownRow
                        objectName: "trackRow"
                        track: entryRow.track
                        showsMeta: true
                        originBadge: creationOriginBadge
                        isPlaying: page.player.playingKey === page.player.trackKey(entryRow.track.id)
                        showsPlayButton: true
                        focus: true
                        onPlayRequested: pageModel.playFrom(entryRow.index)
                        onTapped: page.openTrack(entryRow.track.id)
                        onContextMenuRequested: position => page.openMenu(entryRow, ownRow, position.x, position.y)
                    }
                }

                Component {
                    id: creationOriginBadge
                    CreationOriginBadge { objectName: "originBadge" }
                }

                Component {
                    id: appleMusicSongRow
                    AmMixRow {
                        objectName: "songRow"
                        player: page.player
                        song: entryRow.song
                        isAvailable: true
                        variant: AmMixRow.TrackRow
                        showsAppleBadge: true
                        replacesPlay: true
                        focus: true
                        onPlayPressed: pageModel.playFrom(entryRow.index)
                        onOpenSong: catalogId => page.openAppleMusic(catalogId)
                    }
                }

                // Right clicks anywhere on the row open its menu; other presses pass through.
                MouseArea {
                    id: menuArea
                    anchors.fill: parent
                    acceptedButtons: Qt.RightButton
                    onClicked: mouse => page.openMenu(entryRow, menuArea, mouse.x, mouse.y)
                }

                KestroButtonBase {
                    id: trash
                    objectName: "removeButton"
                    visible: pageModel.isOwner
                    width: 28
                    height: 28
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    helpText: "プレイリストから削除"
                    focusRingRadius: 8
                    onClicked: pageModel.startRemove(entryRow.index)
                    contentItem: Item {
                        KestroIcon {
                            anchors.centerIn: parent
                            name: "trash"
                            size: 11
                            color: KestroTokens.textMuted
                        }
                    }
                }
            }
        }
    }

    // The menu of the entry `row` (a delegate), popped up at `x`, `y` in `item`.
    function openMenu(row, item, x, y) {
        rowMenu.row = row.index
        rowMenu.trackId = row.isKestro ? row.track.id : -1
        rowMenu.catalogId = row.isKestro ? "" : row.song.id
        rowMenu.popup(item, x, y)
    }

    LibraryRowMenu {
        id: rowMenu
        // What the row the menu is for opens: its own track's id, or else its song's catalog id.
        property real trackId: -1
        property string catalogId
        showsOpen: true
        canRemove: pageModel.isOwner
        onPlayChosen: row => pageModel.playFrom(row)
        onRemoveChosen: row => pageModel.startRemove(row)
        onOpenChosen: {
            if (rowMenu.trackId >= 0)
                page.openTrack(rowMenu.trackId)
            else
                page.openAppleMusic(rowMenu.catalogId)
        }
    }
}
