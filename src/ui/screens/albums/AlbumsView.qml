import QtQuick
import Kestro.App
import Kestro.Albums
import Kestro.Design

// The albums section: the community's newest public albums as a grid of tiles. A tile asks to
// open its album; the shell decides what that does. Loads each time it comes on display.
Item {
    id: view

    required property AppEnvironment environment
    signal openAlbum(real albumId)

    // Shown while the first albums load (or load again after a failure).
    readonly property bool showsLoading: viewModel.isLoading && viewModel.albums.count === 0
    readonly property bool showsError: !showsLoading && viewModel.errorMessage.length > 0 && viewModel.albums.count === 0

    AlbumsViewModel {
        id: viewModel
        environment: view.environment
    }

    onVisibleChanged: visible ? viewModel.startLoad() : viewModel.cancelLoad()
    Component.onCompleted: if (visible) viewModel.startLoad()

    KestroLoadingView {
        objectName: "loading"
        anchors.fill: parent
        visible: view.showsLoading
    }

    KestroErrorState {
        objectName: "error"
        anchors.fill: parent
        visible: view.showsError
        message: viewModel.errorMessage
        onRetry: viewModel.startLoad()
    }

    KestroPage {
        id: page
        objectName: "albumsPage"
        anchors.fill: parent
        visible: !view.showsLoading && !view.showsError
        title: "アルバム"
        subtitle: "コミュニティで公開されているアルバムを一覧できます。"

        KestroEmptyState {
            objectName: "emptyState"
            visible: viewModel.albums.count === 0
            width: page.contentWidth
            title: "まだアルバムがありません。"
            systemImage: "opticaldisc"
            message: "アップロード画面からアルバムを公開してみましょう。"
        }

        // As many columns of at least 140 points as fit, sharing the spare width.
        Grid {
            id: grid
            objectName: "albumGrid"
            visible: viewModel.albums.count > 0
            width: page.contentWidth
            spacing: 14
            columns: Math.max(1, Math.floor((width + spacing) / (140 + spacing)))
            readonly property real tileWidth: (width - (columns - 1) * spacing) / columns

            Repeater {
                model: viewModel.albums

                KestroTile {
                    required property real albumId
                    required property string albumTitle
                    required property string albumArt
                    required property string albumSubtitle

                    objectName: "albumTile"
                    width: grid.tileWidth
                    art: albumArt
                    title: albumTitle
                    subtitle: albumSubtitle
                    onClicked: view.openAlbum(albumId)
                }
            }
        }
    }
}
