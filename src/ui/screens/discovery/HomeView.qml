import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Kestro.App
import Kestro.Design
import Kestro.Discovery
import Kestro.Screens

// The home section: the weekly pick, the feed with its tabs, recommended playlists and genres in
// the main column, and the side column beside it, in one scrolling page. Loads each time it comes
// on screen with the signed-in profile read at that moment; opening anything is an intent. The
// page always shows its columns; the feed under the tabs shows its own loading and failure.
ScreenPage {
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

    viewModel: homeModel
    readonly property PlayerViewModel player: environment.playerViewModel
    // What the feed under the tabs shows: its loading view while the selected tab has no tracks
    // yet (also while the following tab waits for the follows of an account that just signed in),
    // its failure or "no follows" notice when there is nothing to show, else its rows. Decided
    // here from the model alone, not by the feed at the head of the list: the list's model follows
    // it, and a head that changed the model while the list builds that head would have the list
    // build it a second time from inside the first.
    readonly property bool feedHasTracks: homeModel.tracks.length > 0
    readonly property bool feedShowsLoading: (homeModel.isLoading || homeModel.isReadingFollowing) && !feedHasTracks
    readonly property bool feedShowsError: !feedShowsLoading && homeModel.errorMessage.length > 0 && !feedHasTracks
    readonly property bool feedShowsNoFollows: !feedShowsLoading && !feedShowsError
                                               && homeModel.selectedTab === HomeViewModel.Following && !feedHasTracks
    readonly property bool feedShowsRows: !feedShowsLoading && !feedShowsError && !feedShowsNoFollows
    // The feed's state as its ScreenStates draws it: a failure on the following tab, like following
    // nobody, is its empty state (the following tab's title and symbol).
    readonly property int feedState: feedShowsLoading ? ScreenViewModel.Loading
                                   : feedShowsError && homeModel.selectedTab !== HomeViewModel.Following
                                     ? ScreenViewModel.Error
                                   : feedShowsRows ? ScreenViewModel.Content : ScreenViewModel.Empty
    // The feed has drawn rows of content.
    readonly property bool showsFeedRows: feedShowsRows && homeModel.feed.count > 0
    // A frame with the feed's rows has been drawn. Until then the page builds only what is in
    // view (the first screenful), so it is drawn as soon as the rows can be; rows just beyond
    // the view and the side column's sections below it follow after that frame.
    property bool firstRowsDrawn: false

    Connections {
        target: view.showsFeedRows && !view.firstRowsDrawn ? view.Window.window : null
        function onFrameSwapped() { view.firstRowsDrawn = true }
    }

    // The start's first screen is these rows: the reads of what it does not show wait for them,
    // or for a load that ends without rows, or for the page going.
    onFirstRowsDrawnChanged: if (firstRowsDrawn) environment.firstScreen.markDrawn()
    Connections {
        target: homeModel
        function onIsLoadingChanged() {
            if (!homeModel.isLoading && !view.showsFeedRows)
                view.environment.firstScreen.markDrawn()
        }
    }
    Component.onDestruction: if (environment) environment.firstScreen.markDrawn()

    HomeViewModel {
        id: homeModel
        environment: view.environment
    }

    Rectangle {
        anchors.fill: parent
        color: KestroTokens.background
    }

    // The page is one list: the main column's top (weekly pick, title, tabs and the feed's
    // states) heads the feed's rows, which are built only as they come into view, and the
    // playlists and genres end it. The divider and the side column hang from the head beside the
    // rows; the end keeps the page long enough for the side column.
    ListView {
        id: list
        objectName: "homePage"
        T.ScrollBar.vertical: KestroScrollBar {}
        anchors.fill: parent
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        reuseItems: false
        // Nothing beyond the view until the first screenful has been drawn; then the usual
        // margin, so scrolling finds the next rows built.
        cacheBuffer: view.firstRowsDrawn ? 320 : 0
        // No current item, which a list would keep built wherever it scrolls.
        currentIndex: -1
        spacing: 8
        model: view.feedShowsRows ? homeModel.feed : null

        // The main column: the page less 34 on each side, 20 before the divider, the divider,
        // 18 and the side column.
        readonly property real mainWidth: Math.max(0, width - 2 * KestroTokens.pageMargin - 20 - 1 - 18 - 250)
        // Where the main column's content and the side column end, in the list's content.
        readonly property real sideBottom: headerItem ? headerItem.y + 24 + sideHeight : 0
        readonly property real mainBottom: footerItem ? footerItem.y + sectionsHeight : 0
        // Set by the head and the end of the page.
        property real sideHeight: 0
        property real sectionsHeight: 0

        header: Item {
            width: list.width
            height: 24 + 16 + mainTop.height
            Binding {
                target: list
                property: "sideHeight"
                value: side.height
            }

            Column {
                id: mainTop
                objectName: "homeMainColumn"
                x: KestroTokens.pageMargin
                y: 24 + 16
                width: list.mainWidth

                HomeWeeklyPick {
                    id: pick
                    visible: homeModel.hasFeatured
                    width: parent.width
                    track: homeModel.hasFeatured ? homeModel.featured : ({})
                    isPlaying: homeModel.hasFeatured && view.player.playingKey === view.player.trackKey(pick.track.id)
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
                            required property int index
                            objectName: "tabChip"
                            title: modelData
                            selected: index === homeModel.selectedTab
                            onClicked: homeModel.startSelect(modelData)
                        }
                    }
                }
                Item { width: 1; height: 20 }

                HomeFeed {
                    id: feed
                    width: parent.width
                    viewModel: homeModel
                    state: view.feedState
                    showsError: view.feedShowsError
                }
            }

            Rectangle {
                objectName: "columnDivider"
                x: KestroTokens.pageMargin + list.mainWidth + 20
                y: 24 + 8
                width: 1
                height: Math.max(list.mainBottom, list.sideBottom) - (parent.y + 24 + 8)
                color: KestroTokens.hairline
            }

            HomeSideColumn {
                id: side
                x: KestroTokens.pageMargin + list.mainWidth + 20 + 1 + 18
                y: 24
                width: 250
                // How far down the column the list shows it, in its own coordinates (with the
                // list's margin once the first screenful was drawn).
                shownBottom: list.contentY + list.height + list.cacheBuffer - (parent.y + y)
                viewModel: homeModel
                player: view.player
                onOpenTrack: trackId => view.openTrack(trackId)
                onOpenAppleMusic: catalogId => view.openAppleMusic(catalogId)
                onOpenChart: view.openChart()
            }
        }

        delegate: MixedFeedRow {
            x: KestroTokens.pageMargin
            width: list.mainWidth
            player: view.player
            queue: homeModel.tracks
            onOpenTrack: trackId => view.openTrack(trackId)
            onOpenAppleMusic: catalogId => view.openAppleMusic(catalogId)
        }

        footer: Item {
            width: list.width
            // 32 below the main column or the side column, whichever reaches further.
            height: Math.max(sections.height, list.sideBottom - y) + 32
            Binding {
                target: list
                property: "sectionsHeight"
                value: sections.height
            }

            Column {
                id: sections
                x: KestroTokens.pageMargin
                width: list.mainWidth

                // Recommended playlists.
                Column {
                    objectName: "playlistsSection"
                    visible: homeModel.playlists.count > 0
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
                        KestroButtonBase {
                            objectName: "seeAllPlaylists"
                            visible: view.canOpenDiscover
                            Layout.alignment: Qt.AlignBaseline
                            focusRingRadius: 4
                            text: "すべて見る"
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

                    // As many columns of at least 140 points as fit, sharing the spare width. The
                    // tiles (the page reads at most 8) are built while the end of the page is within
                    // the list's cache of the view. Tiles are as wide as their column and as tall as
                    // their art and texts.
                    Loader {
                        id: playlistGridLoader
                        width: parent.width
                        readonly property real contentTop: (list.footerItem ? list.footerItem.y : 0) + parent.y + y
                        active: list.contentY + list.height + list.cacheBuffer >= contentTop

                        sourceComponent: Grid {
                            id: playlistGrid
                            objectName: "playlistGrid"
                            width: playlistGridLoader.width
                            spacing: 14
                            columns: playlistColumns.columns

                            KestroGridColumns {
                                id: playlistColumns
                                width: playlistGrid.width
                                minimumWidth: 140
                                spacing: playlistGrid.spacing
                            }

                            Repeater {
                                model: homeModel.playlists
                                KestroTile {
                                    required property string playlistId
                                    required property string playlistTitle
                                    required property var playlistArt
                                    required property real trackCount
                                    objectName: "playlistTile"
                                    width: playlistColumns.columnWidth
                                    art: playlistArt
                                    title: playlistTitle
                                    subtitle: String(trackCount) + " 曲"
                                    onClicked: view.openPlaylist(playlistId)
                                }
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
        }
    }
}
