import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestro.App
import Kestro.Design
import Kestro.AppleMusic
import Kestro.Discovery
import Kestro.Screens

// The chart section: the weekly chart of own tracks with Apple Music chart songs mixed in as one
// numbered list, beside the creators and genres with the most tracks in it. Loads each time it
// comes on screen; opening a track or a song is an intent. The list takes the keyboard: Tab
// reaches it, the arrows move its current row and Return opens that row. A failed load shows even
// over a chart shown before; an empty chart shows the page.
ScreenPage {
    id: view
    objectName: "chartView"

    required property AppEnvironment environment

    signal openTrack(real trackId)
    signal openAppleMusic(string catalogId)

    viewModel: chartModel
    emptyShowsContent: true

    readonly property PlayerViewModel player: environment.playerViewModel

    ChartViewModel {
        id: chartModel
        environment: view.environment
    }

    Rectangle {
        anchors.fill: parent
        color: KestroTokens.background

        // The numbered list builds only the rows that come into view. The heading heads it and
        // the side panels hang from the heading beside the rows; the footer keeps the page long
        // enough for the panels when the list is shorter than they are.
        ListView {
            id: list
            objectName: "chartPage"
            T.ScrollBar.vertical: KestroScrollBar {}
            anchors.fill: parent
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            reuseItems: false
            // No current item until the keyboard comes to the list: a current item stays built
            // wherever the list scrolls.
            currentIndex: -1
            spacing: 6
            model: chartModel.mixed
            activeFocusOnTab: true
            keyNavigationEnabled: true
            Accessible.role: Accessible.List
            Accessible.name: "週間チャート"

            // The keyboard's first row: the top one in view, also when the rows arrive after the
            // focus did.
            function takeFirstRow() {
                if (activeFocus && currentIndex < 0 && count > 0)
                    currentIndex = Math.max(0, indexAt(pageMargin + 1, contentY + (headerItem ? headerItem.height : 0)))
            }
            onActiveFocusChanged: takeFirstRow()
            onCountChanged: takeFirstRow()
            onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)

            // The page less its margin on each side, and the main column beside the 260-wide
            // panels.
            readonly property real pageMargin: KestroTokens.pageMargin
            readonly property real pageWidth: Math.max(0, width - 2 * pageMargin)
            readonly property real mainWidth: Math.max(0, pageWidth - 24 - 260)

            header: Item {
                objectName: "chartHeading"
                width: list.width
                height: 8 + titles.height + 16
                // The footer keeps the page long enough for the panels.
                Binding {
                    target: list
                    property: "panelHeight"
                    value: sidePanel.height
                }

                Column {
                    id: titles
                    x: list.pageMargin
                    y: 8
                    spacing: 6
                    KestroText {
                        text: "週間チャート"
                        size: 22
                        weight: Font.Black
                    }
                    KestroText {
                        text: "いま勢いのあるトラック"
                        size: 13
                        weight: Font.Medium
                        color: KestroTokens.textMuted
                    }
                }

                Rectangle {
                    id: sidePanel
                    objectName: "chartSidePanel"
                    x: list.pageMargin + list.pageWidth - width
                    y: 8
                    width: 260
                    height: sideColumn.implicitHeight + 32
                    radius: 16
                    color: KestroTokens.alpha(KestroTokens.surface, 0.55)
                    border.width: 1
                    border.color: KestroTokens.hairline

                    Column {
                        id: sideColumn
                        x: 16
                        y: 16
                        width: parent.width - 32
                        spacing: 18

                        Column {
                            objectName: "risingCreators"
                            width: parent.width
                            spacing: 10
                            KestroSectionHeader {
                                width: parent.width
                                title: "急上昇クリエイター"
                                systemImage: "person.3"
                            }
                            Repeater {
                                model: chartModel.risingCreators
                                RowLayout {
                                    id: risingCreator
                                    required property string name
                                    required property int count
                                    objectName: "risingCreatorRow"
                                    width: sideColumn.width
                                    spacing: 10
                                    KestroShapePainter {
                                        Layout.preferredWidth: 32
                                        Layout.preferredHeight: 32
                                        cornerRadius: 16
                                        colors: KestroTokens.brandGradient
                                        start: KestroTokens.brandGradientStart
                                        end: KestroTokens.brandGradientEnd
                                    }
                                    Column {
                                        Layout.fillWidth: true
                                        spacing: 2
                                        KestroText {
                                            objectName: "name"
                                            width: parent.width
                                            maximumLineCount: 1
                                            text: risingCreator.name
                                            size: 13
                                            weight: Font.Bold
                                        }
                                        KestroText {
                                            objectName: "count"
                                            text: String(risingCreator.count) + " 曲チャートイン"
                                            size: 11
                                            weight: Font.Medium
                                            color: KestroTokens.textMuted
                                        }
                                    }
                                }
                            }
                        }

                        Column {
                            objectName: "genreLeaders"
                            width: parent.width
                            spacing: 10
                            KestroSectionHeader {
                                width: parent.width
                                title: "ジャンルリーダー"
                                systemImage: "tag"
                            }
                            Repeater {
                                model: chartModel.genreLeaders
                                RowLayout {
                                    id: genreLeader
                                    required property string name
                                    required property int count
                                    objectName: "genreLeaderRow"
                                    width: sideColumn.width
                                    height: implicitHeight + 8
                                    KestroText {
                                        objectName: "name"
                                        Layout.fillWidth: true
                                        maximumLineCount: 1
                                        text: genreLeader.name
                                        size: 13
                                        weight: Font.DemiBold
                                        color: KestroTokens.textSecondary
                                    }
                                    KestroText {
                                        objectName: "count"
                                        text: String(genreLeader.count)
                                        size: 13
                                        weight: Font.Bold
                                        color: KestroTokens.accentLight
                                    }
                                }
                            }
                        }
                    }
                }
            }

            delegate: Loader {
                id: listed
                objectName: "chartEntry"
                x: list.pageMargin
                required property int index
                required property bool isKestro
                required property track track
                required property appleMusicSong song
                required property real ratingAvg
                required property bool isAvailable

                width: list.mainWidth
                sourceComponent: isKestro ? trackRow : songRow
                // The current row holds the list's focus, so assistive technologies read it out;
                // Return or Enter opens it: its track, or its Apple Music song.
                focus: ListView.isCurrentItem
                function open() {
                    if (listed.isKestro)
                        view.openTrack(listed.track.id)
                    else
                        view.openAppleMusic(listed.song.id)
                }
                Keys.onReturnPressed: listed.open()
                Keys.onEnterPressed: listed.open()
                readonly property bool showsFocusRing: ListView.isCurrentItem && list.activeFocus

                Component {
                    id: trackRow

                    T.AbstractButton {
                        objectName: "chartTrackRow"
                        // The list's arrows reach it; Tab goes to the list and its play button.
                        focusPolicy: Qt.NoFocus
                        focus: true
                        leftPadding: 12
                        rightPadding: 12
                        topPadding: 10
                        bottomPadding: 10
                        implicitHeight: implicitContentHeight + topPadding + bottomPadding
                        Accessible.role: Accessible.ListItem
                        Accessible.name: listed.track.title + "、" + listed.track.creatorName
                        background: Rectangle {
                            radius: 12
                            color: KestroTokens.alpha("#ffffff", listed.index < 3 ? 0.04 : 0.02)
                            border.width: 1
                            border.color: KestroTokens.hairline
                        }
                        contentItem: RowLayout {
                            spacing: 10
                            KestroText {
                                objectName: "number"
                                Layout.preferredWidth: 40
                                horizontalAlignment: Text.AlignRight
                                text: String(listed.index + 1)
                                size: 22
                                weight: Font.Bold
                                color: listed.index < 3 ? KestroTokens.accent : KestroTokens.textFaint
                            }
                            KestroArtView {
                                Layout.preferredWidth: 48
                                Layout.preferredHeight: 48
                                art: listed.track.art
                                cornerRadius: 10
                                showsShadow: true
                            }
                            Column {
                                Layout.fillWidth: true
                                spacing: 3
                                KestroText {
                                    objectName: "title"
                                    width: parent.width
                                    maximumLineCount: 1
                                    text: listed.track.title
                                    size: 14
                                    weight: Font.Bold
                                }
                                KestroText {
                                    width: parent.width
                                    maximumLineCount: 1
                                    text: listed.track.creatorName
                                    size: 12
                                    weight: Font.Medium
                                    color: KestroTokens.textMuted
                                }
                            }
                            KestroPlayButton {
                                objectName: "playButton"
                                size: 28
                                iconSize: 11
                                isPlaying: view.player.playingKey === view.player.trackKey(listed.track.id)
                                onClicked: DiscoverySupport.playTrack(view.player, listed.track, chartModel.tracks)
                            }
                        }
                        onClicked: view.openTrack(listed.track.id)

                        KestroFocusRing {
                            objectName: "focusRing"
                            shown: listed.showsFocusRing
                            radius: 12 + gap
                        }
                    }
                }

                Component {
                    id: songRow

                    Item {
                        objectName: "chartSongRow"
                        implicitHeight: songMix.implicitHeight + 4
                        focus: true
                        Accessible.role: Accessible.ListItem
                        Accessible.name: listed.song.title + "、" + listed.song.artistName

                        Rectangle {
                            anchors.fill: parent
                            radius: 12
                            color: KestroTokens.alpha("#ffffff", 0.02)
                            border.width: 1
                            border.color: KestroTokens.hairline
                        }
                        KestroText {
                            id: songNumber
                            objectName: "number"
                            x: 4
                            width: 40
                            anchors.verticalCenter: parent.verticalCenter
                            horizontalAlignment: Text.AlignRight
                            text: String(listed.index + 1)
                            size: 22
                            weight: Font.Bold
                            color: KestroTokens.textFaint
                        }
                        AmMixRow {
                            id: songMix
                            x: songNumber.x + songNumber.width + 10
                            y: 2
                            width: parent.width - x - 4
                            player: view.player
                            song: listed.song
                            ratingAvg: listed.ratingAvg
                            isAvailable: listed.isAvailable
                            variant: AmMixRow.TrackRow
                            showsAppleBadge: true
                            onOpenSong: catalogId => view.openAppleMusic(catalogId)
                        }
                        KestroFocusRing {
                            objectName: "focusRing"
                            shown: listed.showsFocusRing
                            radius: 12 + gap
                        }
                    }
                }
            }

            footer: Item {
                width: list.width
                // 32 below the last row, or below the panels where they reach further.
                height: Math.max(32, list.headerItem ? list.headerItem.y + 8 + list.panelHeight + 32 - y : 32)
            }

            property real panelHeight: 0
        }
    }
}
