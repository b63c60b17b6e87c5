import QtQuick
import Kestro.App
import Kestro.Albums
import Kestro.Design
import Kestro.Screens

// The albums section: the community's newest public albums as a grid of tiles. A tile asks to
// open its album; the shell decides what that does. Loads each time it comes on display; the
// spinner while the first albums load (or load again after a failure), the failure when none
// loaded, else the page, which says itself when there are none.
ScreenPage {
    id: view

    required property AppEnvironment environment
    signal openAlbum(real albumId)

    viewModel: pageModel
    emptyShowsContent: true

    AlbumsViewModel {
        id: pageModel
        environment: view.environment
    }

    // Scrolls the page just enough to show `item` (a tile the keyboard moved to).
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
        objectName: "albumsPage"
        anchors.fill: parent
        title: "アルバム"
        subtitle: "コミュニティで公開されているアルバムを一覧できます。"

        KestroEmptyState {
            objectName: "emptyState"
            visible: pageModel.albums.count === 0
            width: page.contentWidth
            title: "まだアルバムがありません。"
            systemImage: "opticaldisc"
            message: "アップロード画面からアルバムを公開してみましょう。"
        }

        // As many columns of at least 140 points as fit, sharing the spare width. Laid out in
        // full inside the page's scrolling; the arrow keys move between the tiles (the page
        // scrolls to keep the current one in view), Return opens one.
        GridView {
            id: grid
            objectName: "albumGrid"
            visible: pageModel.albums.count > 0
            // The view lays out as many cells as whole cells fit: each cell holds a tile and the
            // gap after it, so the view reaches past the last tile by that gap (and a point more, so
            // that rounding never drops a column); the tiles end at the column's edge.
            width: page.contentWidth + spacing + 1
            height: contentHeight
            interactive: false
            keyNavigationEnabled: true
            currentIndex: -1
            model: pageModel.albums
            readonly property real spacing: 14
            readonly property real tileWidth: columns.columnWidth
            cellWidth: columns.cellWidth

            KestroGridColumns {
                id: columns
                width: page.contentWidth
                minimumWidth: 140
                spacing: grid.spacing
            }
            cellHeight: tileProbe.height + spacing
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
                required property real albumId
                required property string albumTitle
                required property string albumArt
                required property string albumSubtitle

                objectName: "albumTile"
                width: grid.tileWidth
                art: albumArt
                title: albumTitle
                subtitle: albumSubtitle
                onActiveFocusChanged: {
                    if (!tile.activeFocus)
                        return
                    grid.currentIndex = tile.index
                    view.reveal(tile)
                }
                onClicked: view.openAlbum(albumId)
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
}
