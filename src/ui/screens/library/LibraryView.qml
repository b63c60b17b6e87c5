import QtQuick
import Kestro.App
import Kestro.Design
import Kestro.Library
import Kestro.Screens
import Kestro.Tracks

// The library section: the signed-in user's own and saved playlists as tiles, and the own tracks
// the user liked as rows. A tile asks to open its playlist, a row its track; a row's play button
// (or its "再生" menu item) plays that track with the liked tracks as the queue. Loads each time it
// comes on display, and again when another profile signs in while it shows. A failed load (or
// nobody signed in) shows the failure in place of the lists; the next showing of the page loads
// again. The page says itself when its lists are empty.
ScreenPage {
    id: view

    required property AppEnvironment environment
    signal openTrack(real trackId)
    signal openPlaylist(string playlistId)
    // The empty playlists' call to action: playlists are made in the studio.
    signal createPlaylist()

    readonly property PlayerViewModel player: environment.playerViewModel

    viewModel: pageModel
    emptyShowsContent: true

    LibraryViewModel {
        id: pageModel
        environment: view.environment
    }

    // Scrolls the page just enough to show `item` (a tile or row the keyboard moved to).
    function reveal(item) {
        const flick = page.flickable
        const top = item.mapToItem(flick.contentItem, 0, 0).y
        if (top < flick.contentY)
            flick.contentY = top
        else if (top + item.height > flick.contentY + flick.height)
            flick.contentY = Math.min(top + item.height - flick.height, flick.contentHeight - flick.height)
    }

    KestroPage {
        id: page
        objectName: "libraryPage"
        anchors.fill: parent
        title: "ライブラリ"
        subtitle: "いいねとプレイリストをまとめて"

        Column {
            width: page.contentWidth
            spacing: 28

            Column {
                objectName: "playlistsSection"
                width: parent.width
                spacing: 12

                KestroSectionHeader {
                    objectName: "playlistsHeader"
                    width: parent.width
                    title: "マイプレイリスト"
                    systemImage: "music.note.list"
                    trailing: KestroFormat.integerText(pageModel.playlists.count)
                }

                KestroDashedEmpty {
                    objectName: "noPlaylists"
                    visible: pageModel.playlists.count === 0
                    width: parent.width
                    message: "まだプレイリストがありません"
                    cta: "Studio で作成"
                    onClicked: view.createPlaylist()
                }

                // As many columns of at least 140 points as fit, sharing the spare width. Laid
                // out in full inside the page's scrolling; the arrow keys move between the tiles
                // (the page follows), Return opens one.
                GridView {
                    id: grid
                    objectName: "playlistGrid"
                    visible: pageModel.playlists.count > 0
                    // The view lays out as many cells as whole cells fit: each cell holds a tile and the
                    // gap after it, so the view reaches past the last tile by that gap (and a point more, so
                    // that rounding never drops a column); the tiles end at the column's edge.
                    width: parent.width + spacing + 1
                    height: contentHeight
                    interactive: false
                    keyNavigationEnabled: true
                    currentIndex: -1
                    model: pageModel.playlists
                    readonly property real spacing: 12
                    readonly property real tileWidth: columns.columnWidth
                    cellWidth: columns.cellWidth
                    cellHeight: tileProbe.height + spacing

                    KestroGridColumns {
                        id: columns
                        width: grid.parent.width
                        minimumWidth: 140
                        spacing: grid.spacing
                    }

                    // The tile the arrow keys made current takes the focus as keyboard focus (the view
                    // focuses it too, but not as keyboard focus, which alone shows a tile's ring).
                    onCurrentIndexChanged: {
                        if (!activeFocus || !currentItem)
                            return
                        currentItem.focus = false
                        currentItem.forceActiveFocus(Qt.TabFocusReason)
                    }

                    delegate: KestroTile {
                        id: tile
                        required property int index
                        required property string playlistId
                        required property string playlistTitle
                        required property string playlistArt
                        required property string playlistSubtitle

                        objectName: "playlistTile"
                        width: grid.tileWidth
                        art: playlistArt
                        title: playlistTitle
                        subtitle: playlistSubtitle
                        onActiveFocusChanged: {
                            if (!tile.activeFocus)
                                return
                            grid.currentIndex = tile.index
                            view.reveal(tile)
                        }
                        onClicked: view.openPlaylist(playlistId)
                    }
                }

                // The height every tile has at the grid's width.
                KestroTile {
                    id: tileProbe
                    visible: false
                    width: grid.tileWidth
                    art: ""
                    title: "—"
                    subtitle: "—"
                }
            }

            Column {
                objectName: "likedSection"
                width: parent.width
                spacing: 12

                KestroSectionHeader {
                    objectName: "likedHeader"
                    width: parent.width
                    title: "いいねした曲"
                    systemImage: "heart.fill"
                    trailing: KestroFormat.integerText(pageModel.likedTracks.count)
                }

                Item {
                    objectName: "noLikedTracks"
                    visible: pageModel.likedTracks.count === 0
                    width: parent.width
                    height: noLikedText.implicitHeight + 40

                    KestroText {
                        id: noLikedText
                        objectName: "noLikedText"
                        y: 20
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: "まだありません — 曲詳細のハートから追加できます"
                        size: 13
                        weight: Font.Medium
                        color: KestroTokens.textMuted
                    }
                }

                // Laid out in full inside the page's scrolling; the arrow keys move the current
                // row (the page follows), Return opens its track.
                ListView {
                    id: likedList
                    objectName: "likedList"
                    visible: pageModel.likedTracks.count > 0
                    width: parent.width
                    height: contentHeight
                    interactive: false
                    keyNavigationEnabled: true
                    currentIndex: -1
                    spacing: 4
                    model: pageModel.likedTracks
                    onCurrentIndexChanged: {
                        if (activeFocus && currentItem)
                            currentItem.forceActiveFocus(Qt.TabFocusReason)
                    }

                    delegate: KestroTrackRow {
                        id: likedRow
                        required property int index
                        required property real trackId
                        required track

                        objectName: "likedRow"
                        width: likedList.width
                        showsMeta: true
                        originBadge: creationOriginBadge
                        isPlaying: view.player.playingKey === view.player.trackKey(likedRow.trackId)
                        showsPlayButton: true
                        onPlayRequested: pageModel.play(likedRow.index)
                        onActiveFocusChanged: {
                            if (!likedRow.activeFocus)
                                return
                            likedList.currentIndex = likedRow.index
                            view.reveal(likedRow)
                        }
                        onTapped: view.openTrack(likedRow.trackId)
                        onContextMenuRequested: position => {
                            rowMenu.row = likedRow.index
                            rowMenu.popup(likedRow, position.x, position.y)
                        }
                    }
                }
            }
        }
    }

    Component {
        id: creationOriginBadge
        CreationOriginBadge { objectName: "originBadge" }
    }

    LibraryRowMenu {
        id: rowMenu
        onPlayChosen: row => pageModel.play(row)
    }
}
