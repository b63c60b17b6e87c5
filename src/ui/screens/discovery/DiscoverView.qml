import QtQuick
import QtQuick.Templates as T
import Kestro.App
import Kestro.Design
import Kestro.AppleMusic
import Kestro.Discovery
import Kestro.Screens

// The discover section: Apple Music search and chart, then the service's own tracks by mood or
// genre tag with chart songs mixed in, public playlists and creators to follow. Loads each time it
// comes on screen; opening anything is an intent. The loading and error states stand only in for
// a page without tracks; without any the page shows itself.
ScreenPage {
    id: view
    objectName: "discoverView"

    required property AppEnvironment environment

    signal openTrack(real trackId)
    signal openPlaylist(string playlistId)
    signal openAppleMusic(string catalogId)

    viewModel: discoverModel
    errorTitle: "読み込み失敗"
    emptyShowsContent: true

    readonly property PlayerViewModel player: environment.playerViewModel

    // Each mood's gradient, in tile order.
    readonly property var moodColors: [
        [Qt.rgba(22 / 255, 48 / 255, 40 / 255, 0.95), KestroTokens.alpha(KestroTokens.green, 0.45)],
        [Qt.rgba(74 / 255, 34 / 255, 24 / 255, 0.95), KestroTokens.alpha(KestroTokens.accent, 0.65)],
        [Qt.rgba(26 / 255, 22 / 255, 48 / 255, 0.95), KestroTokens.alpha("#B96EFF", 0.45)],
        [Qt.rgba(58 / 255, 24 / 255, 48 / 255, 0.95), KestroTokens.alpha(KestroTokens.pink, 0.55)]
    ]

    // Loads again by itself when another profile signs in while the page shows.
    DiscoverViewModel {
        id: discoverModel
        environment: view.environment
    }

    Rectangle {
        objectName: "discoverPage"
        anchors.fill: parent
        color: KestroTokens.background

        // The page is one list: the title, Apple Music, moods, tags and the tracks' header head
        // the mixed track list, whose rows are built only as they come into view; playlists and
        // creators end it, their rows built the same way.
        ListView {
            id: list
            objectName: "discoverList"
            T.ScrollBar.vertical: KestroScrollBar {}
            anchors.fill: parent
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            reuseItems: false
            // No current item, which a list would keep built wherever it scrolls.
            currentIndex: -1
            spacing: 8
            model: discoverModel.mixed

            readonly property real pageWidth: Math.max(0, width - 2 * KestroTokens.pageMargin)

            // What the user looks at stays where it is while the head of the page (the title,
            // Apple Music, moods, tags) changes height: the top of the page, or else its section
            // under the top of the view and how far into it the view starts. A list keeps its
            // rows in place as its head grows but moves the head up, so without this the page
            // opened part way down (the chart and the tags fill the head after it first shows)
            // and jumped as Apple Music answered. No section while the top of the view is among
            // the rows: those stay by themselves. While the page is hidden (another page over it)
            // its head lays out nothing and the list moves up to what is left of it; the place
            // noted before holds meanwhile and puts the view back as the head comes back.
            //
            // Until the view moves it holds the top of the page. Rows that come before the head's
            // first layout (answers quicker than the page's first frame) are placed under a head
            // of only its padding, and the list keeps that place as the head fills in: without a
            // place noted, the page would open at the tracks' header.
            property bool anchorAtTop: true
            property Item anchorSection: null
            property real anchorOffset: 0
            property bool keepingAnchor: false

            function noteAnchor() {
                if (keepingAnchor || !visible)
                    return
                const head = headerItem
                anchorSection = null
                if (!head)
                    return
                anchorAtTop = contentY <= head.y
                if (anchorAtTop)
                    return
                for (let i = 0; i < head.children.length; ++i) {
                    const section = head.children[i]
                    if (section.visible && head.y + section.y + section.height > contentY) {
                        anchorSection = section
                        anchorOffset = contentY - (head.y + section.y)
                        return
                    }
                }
            }

            // A flick or a drag under way is left alone (moving the view would stop it); the
            // section is noted again as it moves.
            function keepAnchor() {
                if (!(anchorAtTop || anchorSection) || !headerItem || !visible || moving)
                    return
                keepingAnchor = true
                contentY = anchorAtTop ? headerItem.y : headerItem.y + anchorSection.y + anchorOffset
                keepingAnchor = false
            }

            onContentYChanged: noteAnchor()
            onHeaderItemChanged: noteAnchor()
            onVisibleChanged: keepAnchor()

            Connections {
                target: list.headerItem
                function onYChanged() { list.keepAnchor() }
                function onHeightChanged() { list.keepAnchor() }
            }
            Connections {
                target: list.anchorSection
                function onYChanged() { list.keepAnchor() }
            }

            header: Column {
                x: KestroTokens.pageMargin
                width: list.pageWidth
                topPadding: 24
                bottomPadding: discoverModel.mixed.count > 0 ? 12 : 0
                spacing: 26

                KestroPageHeader {
                    objectName: "pageHeader"
                    width: parent.width
                    title: "発見"
                    subtitle: "ムードとタグで探す。Apple Music の既存曲にも対応。"
                }

                AppleMusicSearchSection {
                    width: parent.width
                    bottomPadding: 8
                    environment: view.environment
                    onOpenSong: catalogId => view.openAppleMusic(catalogId)
                }

                // The section shows nothing without entries.
                Item {
                    visible: discoverModel.amChart.count > 0
                    width: parent.width
                    height: chartSection.height + 8
                    AppleMusicChartSection {
                        id: chartSection
                        objectName: "discoverChart"
                        width: parent.width
                        player: view.player
                        entries: discoverModel.amChart
                        title: "Apple Music チャート"
                        compact: false
                        onOpenSong: catalogId => view.openAppleMusic(catalogId)
                    }
                }

                // Moods.
                Column {
                    objectName: "moodsSection"
                    width: parent.width
                    spacing: 10
                    KestroSectionHeader {
                        width: parent.width
                        title: "ムードで探す"
                        systemImage: "sparkles"
                    }
                    Grid {
                        id: moodGrid
                        width: parent.width
                        spacing: 10
                        columns: moodColumns.columns
                        KestroGridColumns {
                            id: moodColumns
                            width: moodGrid.width
                            minimumWidth: 140
                            spacing: moodGrid.spacing
                        }
                        Repeater {
                            model: discoverModel.moods
                            DiscoverMoodTile {
                                required property string modelData
                                required property int index
                                objectName: "moodTile"
                                width: moodColumns.columnWidth
                                title: modelData
                                colors: view.moodColors[index]
                                selected: discoverModel.selectedMoodIndex === index
                                onClicked: discoverModel.tapMood(modelData)
                            }
                        }
                    }
                }

                // Tags.
                Column {
                    objectName: "tagsSection"
                    width: parent.width
                    spacing: 10
                    KestroSectionHeader {
                        width: parent.width
                        title: "タグ"
                    }
                    Flickable {
                        width: parent.width
                        height: tagRow.height
                        contentWidth: tagRow.width
                        flickableDirection: Flickable.HorizontalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true
                        Row {
                            id: tagRow
                            spacing: 8
                            KestroChip {
                                objectName: "allChip"
                                anchors.verticalCenter: parent.verticalCenter
                                title: "すべて"
                                selected: discoverModel.selectedMood.length === 0 && discoverModel.selectedTag.length === 0
                                onClicked: discoverModel.tapAll()
                            }
                            Repeater {
                                model: discoverModel.tags
                                KestroChip {
                                    required property string modelData
                                    objectName: "tagChip"
                                    // Centred by position, not by an anchor: a Repeater's item outlives its parent for a moment
                                    // when it is taken away, and an anchor would read the missing parent.
                                    y: parent ? (parent.height - height) / 2 : 0
                                    title: modelData
                                    selected: discoverModel.selectedTag === modelData
                                    onClicked: discoverModel.tapTag(modelData)
                                }
                            }
                        }
                    }
                }

                // Tracks.
                Column {
                    objectName: "tracksSection"
                    width: parent.width
                    spacing: 12
                    KestroSectionHeader {
                        objectName: "tracksHeader"
                        width: parent.width
                        title: "トラック"
                        trailing: String(discoverModel.mixed.count)
                    }
                    KestroText {
                        objectName: "noTracks"
                        visible: discoverModel.mixed.count === 0
                        text: "条件に合う曲がありません"
                        size: 13
                        weight: Font.Medium
                        color: KestroTokens.textMuted
                    }
                }
            }

            delegate: MixedFeedRow {
                x: KestroTokens.pageMargin
                width: list.pageWidth
                player: view.player
                queue: discoverModel.filteredTracks
                cardName: "trackCard"
                songName: "trackSong"
                onOpenTrack: trackId => view.openTrack(trackId)
                onOpenAppleMusic: catalogId => view.openAppleMusic(catalogId)
            }

            footer: Column {
                id: ending
                x: KestroTokens.pageMargin
                width: list.pageWidth
                topPadding: 26
                bottomPadding: 32
                spacing: 26

                // Playlists.
                Column {
                    id: playlistsSection
                    objectName: "playlistsSection"
                    width: parent.width
                    spacing: 10
                    KestroSectionHeader {
                        width: parent.width
                        title: "プレイリスト"
                    }
                    KestroText {
                        objectName: "noPlaylists"
                        visible: discoverModel.playlists.count === 0
                        text: "公開プレイリストはまだありません"
                        size: 13
                        weight: Font.Medium
                        color: KestroTokens.textMuted
                    }
                    PageRows {
                        width: parent.width
                        page: list
                        contentTop: ending.y + playlistsSection.y + y
                        spacing: 2
                        model: discoverModel.playlists
                        delegate: KestroPlaylistRow {
                            required property string playlistId
                            required property string playlistTitle
                            required property var playlistArt
                            required property real trackCount
                            required property string ownerName
                            objectName: "playlistRow"
                            width: list.pageWidth
                            title: playlistTitle
                            subtitle: String(trackCount) + " 曲 · " + ownerName
                            art: playlistArt
                            onTapped: view.openPlaylist(playlistId)
                        }
                    }
                }

                // Creators.
                Column {
                    id: creatorsSection
                    objectName: "creatorsSection"
                    width: parent.width
                    spacing: 10
                    KestroSectionHeader {
                        width: parent.width
                        title: "クリエイターを探す"
                    }
                    KestroText {
                        objectName: "noCreators"
                        visible: discoverModel.creators.count === 0
                        text: "クリエイターがいません"
                        size: 13
                        weight: Font.Medium
                        color: KestroTokens.textMuted
                    }
                    PageRows {
                        width: parent.width
                        page: list
                        contentTop: ending.y + creatorsSection.y + y
                        spacing: 2
                        model: discoverModel.creators
                        delegate: KestroCreatorRow {
                            required property string creatorId
                            required creator
                            objectName: "creatorRow"
                            width: list.pageWidth
                            isFollowing: discoverModel.follow.isFollowed(creatorId, discoverModel.follow.revision)
                            showFollowButton: true
                            followButtonEnabled: true
                            onFollowToggleRequested: discoverModel.follow.toggle(creatorId)
                        }
                    }
                }

                KestroText {
                    objectName: "actionError"
                    visible: discoverModel.actionError.length > 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: discoverModel.actionError
                    size: 12
                    weight: Font.Medium
                    color: KestroTokens.pink
                }
            }
        }
    }
}
