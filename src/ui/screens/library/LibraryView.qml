import QtQuick
import Kestro.App
import Kestro.Design
import Kestro.Library
import Kestro.Tracks

// The library section: the signed-in user's own and saved playlists as tiles, and the own tracks
// the user liked as rows. A tile asks to open its playlist, a row its track; a row's play button
// (or its "再生" menu item) plays that track with the liked tracks as the queue. Loads each time it
// comes on display, and again when another profile signs in while it shows.
Item {
    id: view

    required property AppEnvironment environment
    signal openTrack(real trackId)
    signal openPlaylist(string playlistId)
    // The empty playlists' call to action: playlists are made in the studio.
    signal createPlaylist()

    readonly property PlayerViewModel player: environment.playerViewModel
    // The own track the player plays now, or -1.
    readonly property real playingTrackId: player.isPlaying && player.currentTrack ? player.currentTrack.id : -1

    readonly property bool showsLoading: viewModel.isLoading && viewModel.playlists.count === 0
                                         && viewModel.likedTracks.count === 0
    readonly property bool showsError: !showsLoading && viewModel.errorMessage.length > 0

    LibraryViewModel {
        id: viewModel
        environment: view.environment
    }

    onVisibleChanged: visible ? viewModel.startLoad() : viewModel.cancelLoad()
    Component.onCompleted: if (visible) viewModel.startLoad()
    Connections {
        target: view.environment.authViewModel
        function onProfileIDChanged() {
            if (view.visible)
                viewModel.startLoad()
        }
    }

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
        objectName: "libraryPage"
        anchors.fill: parent
        visible: !view.showsLoading && !view.showsError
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
                    trailing: KestroFormat.integerText(viewModel.playlists.count)
                }

                KestroDashedEmpty {
                    objectName: "noPlaylists"
                    visible: viewModel.playlists.count === 0
                    width: parent.width
                    message: "まだプレイリストがありません"
                    cta: "Studio で作成"
                    onClicked: view.createPlaylist()
                }

                // As many columns of at least 140 points as fit, sharing the spare width.
                Grid {
                    id: grid
                    objectName: "playlistGrid"
                    visible: viewModel.playlists.count > 0
                    width: parent.width
                    spacing: 12
                    columns: Math.max(1, Math.floor((width + spacing) / (140 + spacing)))
                    readonly property real tileWidth: (width - (columns - 1) * spacing) / columns

                    Repeater {
                        model: viewModel.playlists

                        KestroTile {
                            required property string playlistId
                            required property string playlistTitle
                            required property string playlistArt
                            required property string playlistSubtitle

                            objectName: "playlistTile"
                            width: grid.tileWidth
                            art: playlistArt
                            title: playlistTitle
                            subtitle: playlistSubtitle
                            onClicked: view.openPlaylist(playlistId)
                        }
                    }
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
                    trailing: KestroFormat.integerText(viewModel.likedTracks.count)
                }

                Item {
                    objectName: "noLikedTracks"
                    visible: viewModel.likedTracks.count === 0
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

                Column {
                    objectName: "likedList"
                    visible: viewModel.likedTracks.count > 0
                    width: parent.width
                    spacing: 4

                    Repeater {
                        model: viewModel.likedTracks

                        KestroTrackRow {
                            id: likedRow
                            required property int index
                            required property real trackId
                            required track

                            objectName: "likedRow"
                            width: parent.width
                            showsMeta: true
                            originBadge: creationOriginBadge
                            isPlaying: view.playingTrackId === trackId
                            playAction: () => viewModel.play(likedRow.index)
                            onTapped: view.openTrack(trackId)
                            onContextMenuRequested: position => {
                                rowMenu.row = likedRow.index
                                rowMenu.popup(likedRow, position.x, position.y)
                            }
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
        onPlayChosen: row => viewModel.play(row)
    }
}
