import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestro.App
import Kestro.Design
import Kestro.Discovery

// The home section: the weekly pick, the feed with its tabs, recommended playlists and genres in
// the main column, and the side column beside it, in one scrolling page. Loads each time it comes
// on screen with the signed-in profile read at that moment; opening anything is an intent.
Item {
    id: view
    objectName: "homeView"

    required property AppEnvironment environment
    // Without a way to the discover section the playlists' "すべて見る" is not shown.
    property bool canOpenDiscover: true

    signal openTrack(real trackId)
    signal openAppleMusic(string catalogId)
    signal openPlaylist(string playlistId)
    signal openDiscover()
    signal openChart()

    readonly property HomeViewModel viewModel: homeModel
    readonly property AuthViewModel auth: environment.authViewModel
    readonly property PlayerViewModel player: environment.playerViewModel
    // The feed has drawn rows of content (not its loading, error or empty state).
    readonly property bool showsFeedRows: feed.visible && homeModel.feed.count > 0 && !feed.showsLoading
                                          && !feed.showsError && !feed.showsNoFollows

    function load() { homeModel.startLoad(view.auth.profileID) }

    HomeViewModel {
        id: homeModel
        environment: view.environment
    }

    onVisibleChanged: visible ? load() : homeModel.cancelLoad()
    Component.onCompleted: if (visible) load()

    Rectangle {
        anchors.fill: parent
        color: KestroTokens.background
    }

    Flickable {
        id: flick
        objectName: "homePage"
        anchors.fill: parent
        contentWidth: width
        contentHeight: page.height + 24 + 32
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Item {
            id: page
            x: 34
            y: 24
            width: flick.width - 68
            height: Math.max(mainColumn.height + 16, side.height)

            Column {
                id: mainColumn
                objectName: "homeMainColumn"
                y: 16
                width: Math.max(0, page.width - 20 - 1 - 18 - 250)

                HomeWeeklyPick {
                    id: pick
                    visible: homeModel.hasFeatured
                    width: parent.width
                    track: homeModel.hasFeatured ? homeModel.featured : ({})
                    isPlaying: homeModel.hasFeatured
                               && DiscoverySupport.isPlayingTrack(view.player.currentTrack, view.player.isPlaying, pick.track.id)
                    onPlayPressed: DiscoverySupport.playWeeklyPick(view.player, homeModel.featured, homeModel.allTracks)
                    onDanmakuPressed: view.openTrack(pick.track.id)
                }
                Item {
                    visible: homeModel.hasFeatured
                    width: 1
                    height: 32
                }

                KestroText {
                    text: "フィード"
                    size: 22
                    weight: Font.Black
                    tracking: -0.2
                }
                Item { width: 1; height: 16 }

                Row {
                    objectName: "tabChips"
                    spacing: 8
                    Repeater {
                        model: homeModel.tabs
                        HomeTabChip {
                            required property string modelData
                            objectName: "tabChip"
                            title: modelData
                            selected: modelData === homeModel.tab
                            onClicked: homeModel.startSelect(modelData, view.auth.profileID)
                        }
                    }
                }
                Item { width: 1; height: 20 }

                HomeFeed {
                    id: feed
                    width: parent.width
                    viewModel: homeModel
                    player: view.player
                    onOpenTrack: trackId => view.openTrack(trackId)
                    onOpenAppleMusic: catalogId => view.openAppleMusic(catalogId)
                    onRetry: view.load()
                }

                // Recommended playlists.
                Column {
                    objectName: "playlistsSection"
                    visible: homeModel.playlists.length > 0
                    width: parent.width
                    topPadding: 40

                    RowLayout {
                        width: parent.width
                        KestroText {
                            Layout.alignment: Qt.AlignBaseline
                            text: "おすすめプレイリスト"
                            size: 18
                            weight: Font.Black
                        }
                        Item { Layout.fillWidth: true }
                        T.AbstractButton {
                            objectName: "seeAllPlaylists"
                            visible: view.canOpenDiscover
                            Layout.alignment: Qt.AlignBaseline
                            focusPolicy: Qt.NoFocus
                            padding: 0
                            implicitWidth: implicitContentWidth
                            implicitHeight: implicitContentHeight
                            contentItem: KestroText {
                                text: "すべて見る"
                                size: 12
                                weight: Font.Medium
                                color: KestroTokens.textMuted
                            }
                            onClicked: view.openDiscover()
                        }
                    }
                    Item { width: 1; height: 16 }

                    // As many columns of at least 140 points as fit, sharing the spare width.
                    Grid {
                        id: playlistGrid
                        objectName: "playlistGrid"
                        width: parent.width
                        spacing: 14
                        columns: Math.max(1, Math.floor((width + spacing) / (140 + spacing)))
                        readonly property real tileWidth: (width - (columns - 1) * spacing) / columns

                        Repeater {
                            // The first 8.
                            model: Math.min(8, homeModel.playlists.length)
                            KestroTile {
                                required property int index
                                readonly property var playlist: homeModel.playlists[index]
                                objectName: "playlistTile"
                                width: playlistGrid.tileWidth
                                art: playlist.hasArt ? playlist.art : null
                                title: String(playlist.title ?? "")
                                subtitle: String(playlist.trackCount) + " 曲"
                                onClicked: view.openPlaylist(String(playlist.id))
                            }
                        }
                    }
                }

                // Genres.
                Column {
                    objectName: "genresSection"
                    visible: homeModel.genres.length > 0
                    width: parent.width
                    topPadding: 40
                    spacing: 16

                    KestroText {
                        text: "ジャンルから探す"
                        size: 18
                        weight: Font.Black
                    }
                    HomeGenreChips {
                        width: parent.width
                        titles: homeModel.genres
                        onTapped: view.openDiscover()
                    }
                }
            }

            Rectangle {
                objectName: "columnDivider"
                x: mainColumn.width + 20
                y: 8
                width: 1
                height: page.height - 8
                color: KestroTokens.hairline
            }

            HomeSideColumn {
                id: side
                x: mainColumn.width + 20 + 1 + 18
                width: 250
                viewModel: homeModel
                player: view.player
                onOpenTrack: trackId => view.openTrack(trackId)
                onOpenAppleMusic: catalogId => view.openAppleMusic(catalogId)
                onOpenChart: view.openChart()
            }
        }
    }
}
