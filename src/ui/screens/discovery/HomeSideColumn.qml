import QtQuick
import QtQuick.Layouts
import Kestro.App
import Kestro.Design
import Kestro.AppleMusic
import Kestro.Discovery
import Kestro.Screens

// The home screen's narrow column: recent plays (or what the player holds, or a notice), the top
// of the Apple Music chart, the top of the weekly chart with a link to the chart screen, and
// featured creators. It loads nothing; the last three sections are absent while their lists are
// empty.
Column {
    id: side
    objectName: "homeSideColumn"

    required property HomeViewModel viewModel
    required property PlayerViewModel player
    // Down to where the page shows this column (its own coordinates): the rows of the sections
    // below it are built once they come near, and stay built.
    property real shownBottom: Infinity

    signal openTrack(real trackId)
    signal openAppleMusic(string catalogId)
    signal openChart()

    spacing: 28
    topPadding: 16
    bottomPadding: 24

    // The weekly chart and the creators build their rows once they come near the view. Judged
    // where the column has placed them (a section that just got its rows stands at the top until
    // its next layout) and as soon as their own rows are there: rows already read never wait for
    // the page's other reads.
    function buildNearSections() {
        for (const section of [weeklyChart, creatorsSection]) {
            if (section.visible && side.shownBottom > section.y)
                section.built = true
        }
    }
    onPositioningComplete: buildNearSections()
    onShownBottomChanged: buildNearSections()

    // Recent plays.
    Column {
        objectName: "recentPlays"
        width: side.width
        spacing: 12

        KestroText {
            text: "再生履歴"
            size: 15
            weight: Font.Black
        }

        Repeater {
            model: side.viewModel.recentPlays

            Loader {
                id: play
                required property string itemId
                required property bool isKestro
                required property var track
                required property appleMusicSong song
                required property real ratingAvg
                required property bool isAvailable

                width: side.width
                sourceComponent: isKestro ? ownPlay : songPlay

                Component {
                    id: ownPlay
                    HomeSideTrackRow {
                        track: play.track
                        isPlaying: side.player.playingKey === side.player.trackKey(play.track.id)
                        onOpenPressed: side.openTrack(play.track.id)
                        onPlayPressed: DiscoverySupport.playTrack(side.player, play.track, side.viewModel.tracks)
                    }
                }
                Component {
                    id: songPlay
                    AmMixRow {
                        objectName: "sideSongRow"
                        player: side.player
                        song: play.song
                        ratingAvg: play.ratingAvg
                        isAvailable: play.isAvailable
                        variant: AmMixRow.Compact
                        showsAppleBadge: true
                        onOpenSong: catalogId => side.openAppleMusic(catalogId)
                    }
                }
            }
        }

        Item {
            objectName: "nothingPlayed"
            visible: side.viewModel.recentPlays.count === 0
            width: side.width
            height: notice.implicitHeight + 40

            KestroShapePainter {
                anchors.fill: parent
                cornerRadius: 12
                strokeColor: KestroTokens.alpha("#ffffff", 0.10)
                strokeWidth: 1
                dashPattern: [4, 4]
            }
            KestroText {
                id: notice
                anchors.centerIn: parent
                text: "まだ再生していません"
                size: 11
                weight: Font.Medium
                color: KestroTokens.textMuted
            }
        }
    }

    AppleMusicChartSection {
        objectName: "sideAppleMusicChart"
        width: side.width
        player: side.player
        // The compact section shows the first 5.
        entries: side.viewModel.amChart
        title: "Apple Music"
        compact: true
        onOpenSong: catalogId => side.openAppleMusic(catalogId)
    }

    // The top of the weekly chart.
    Column {
        id: weeklyChart
        objectName: "sideWeeklyChart"
        visible: side.viewModel.chartTop.count > 0
        width: side.width
        spacing: 12

        // Whether its rows are built (buildNearSections()); once built they stay.
        property bool built: false

        RowLayout {
            width: parent.width
            KestroText {
                text: "週間チャート"
                size: 15
                weight: Font.Black
            }
            Item { Layout.fillWidth: true }
            KestroButtonBase {
                objectName: "seeAllChart"
                padding: 0
                focusRingRadius: 4
                text: "すべて見る"
                implicitWidth: implicitContentWidth
                implicitHeight: implicitContentHeight
                contentItem: KestroText {
                    text: "すべて見る"
                    size: 11
                    weight: Font.Medium
                    color: KestroTokens.textMuted
                }
                onClicked: side.openChart()
            }
        }

        // Where the rows go until they are built: about as tall as they will be.
        Item {
            visible: !weeklyChart.built
            width: 1
            height: 5 * 62
        }

        Repeater {
            model: weeklyChart.built ? side.viewModel.chartTop : null

            KestroButtonBase {
                id: place
                required property int index
                required property real trackId
                required property string title
                required property string creatorName
                required property string art
                objectName: "sideChartRow"
                width: side.width
                focusRingRadius: 8
                leftPadding: 8
                rightPadding: 8
                topPadding: 6
                bottomPadding: 6
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                Accessible.name: title
                contentItem: RowLayout {
                    spacing: 12
                    KestroText {
                        objectName: "position"
                        Layout.preferredWidth: 18
                        text: String(place.index + 1)
                        size: 15
                        weight: Font.Bold
                        color: place.index === 0 ? KestroTokens.yellow
                             : place.index === 1 ? KestroTokens.textSecondary
                             : place.index === 2 ? KestroTokens.orange
                             : KestroTokens.textFaint
                    }
                    KestroArtView {
                        Layout.preferredWidth: 38
                        Layout.preferredHeight: 38
                        art: place.art
                        cornerRadius: 8
                        showsShadow: true
                    }
                    Column {
                        Layout.fillWidth: true
                        spacing: 2
                        KestroText {
                            width: parent.width
                            maximumLineCount: 1
                            text: place.title
                            size: 12
                            weight: Font.Bold
                        }
                        KestroText {
                            width: parent.width
                            maximumLineCount: 1
                            text: place.creatorName
                            size: 11
                            weight: Font.Medium
                            color: KestroTokens.textMuted
                        }
                    }
                }
                onClicked: side.openTrack(trackId)
            }
        }
    }

    // Featured creators.
    Column {
        id: creatorsSection
        objectName: "sideCreators"
        visible: side.viewModel.creators.count > 0
        width: side.width
        spacing: 12

        // Whether its rows are built (buildNearSections()); once built they stay.
        property bool built: false

        KestroText {
            text: "注目のクリエイター"
            size: 15
            weight: Font.Black
        }

        Item {
            visible: !creatorsSection.built
            width: 1
            height: 5 * 46
        }

        Repeater {
            // The page reads at most 5.
            model: creatorsSection.built ? side.viewModel.creators : null

            RowLayout {
                id: creator
                required property string displayName
                required property string subtitle
                required property string initial
                objectName: "sideCreatorRow"
                width: side.width
                spacing: 10

                Item {
                    Layout.preferredWidth: 34
                    Layout.preferredHeight: 34
                    KestroShapePainter {
                        anchors.fill: parent
                        cornerRadius: 17
                        colors: KestroArt.gradientColors(creator.displayName)
                        start: Qt.point(0, 0)
                        end: Qt.point(1, 1)
                    }
                    KestroText {
                        objectName: "initial"
                        anchors.centerIn: parent
                        text: creator.initial
                        size: 12
                        weight: Font.Bold
                        color: KestroTokens.background
                    }
                }
                Column {
                    Layout.fillWidth: true
                    spacing: 2
                    KestroText {
                        objectName: "name"
                        width: parent.width
                        maximumLineCount: 1
                        text: creator.displayName
                        size: 12
                        weight: Font.Bold
                    }
                    KestroText {
                        objectName: "subtitle"
                        width: parent.width
                        maximumLineCount: 1
                        text: creator.subtitle
                        size: 11
                        weight: Font.Medium
                        color: KestroTokens.textMuted
                    }
                }
            }
        }
    }
}
