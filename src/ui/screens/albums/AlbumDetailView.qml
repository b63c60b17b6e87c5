import QtQuick
import Kestro.App
import Kestro.Albums
import Kestro.Design
import Kestro.Screens

// One album's page: cover, title, creator, description and track count over the list of its
// tracks, with a button that plays the whole album. Asks the shell to open a track; plays through
// the application's player. Loads each time it comes on display; where no album is there once a
// load has ended, the page stays blank (no header, no message).
ScreenPage {
    id: page

    required property AppEnvironment environment
    required property real albumId
    signal openTrack(real trackId)

    readonly property PlayerViewModel player: environment.playerViewModel

    viewModel: pageModel
    // With no album the content area shows, and holds nothing.
    emptyShowsContent: true

    AlbumDetailViewModel {
        id: pageModel
        environment: page.environment
        albumId: page.albumId
    }

    // Scrolls the page just enough to show `item` (a row the keyboard moved to).
    function reveal(item) {
        const top = item.mapToItem(flick.contentItem, 0, 0).y
        if (top < flick.contentY)
            flick.contentY = top
        else if (top + item.height > flick.contentY + flick.height)
            flick.contentY = Math.min(top + item.height - flick.height, flick.contentHeight - flick.height)
    }

    Rectangle {
        anchors.fill: parent
        visible: pageModel.hasAlbum
        color: KestroTokens.background

        Flickable {
            id: flick
            objectName: "albumPage"
            anchors.fill: parent
            contentWidth: width
            contentHeight: column.height + 24 + 32
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Column {
                id: column
                x: KestroTokens.pageMargin
                y: 24
                width: flick.width - 2 * KestroTokens.pageMargin
                spacing: 28

                // Cover and information, aligned on their bottom edges.
                Item {
                    objectName: "header"
                    width: column.width
                    height: Math.max(cover.height, info.height)

                    Item {
                        id: cover
                        width: 160
                        height: 160
                        y: parent.height - height

                        KestroShadow {
                            anchors.fill: parent
                            cornerRadius: 20
                            color: Qt.rgba(0, 0, 0, 0.5)
                            blur: 24
                            offsetY: 12
                        }
                        KestroArtView {
                            objectName: "cover"
                            anchors.fill: parent
                            art: pageModel.art
                            cornerRadius: 20
                            showsShadow: true
                        }
                    }

                    Column {
                        id: info
                        x: cover.width + 24
                        y: parent.height - height
                        width: parent.width - x
                        spacing: 8

                        KestroText {
                            text: "アルバム"
                            size: 13.5
                            weight: Font.Bold
                            tracking: 1.4
                            color: KestroTokens.textFaint
                        }
                        KestroText {
                            objectName: "albumTitle"
                            width: parent.width
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            text: pageModel.title
                            size: 32
                            weight: Font.Black
                            tracking: -0.4
                        }
                        KestroText {
                            objectName: "creatorName"
                            text: pageModel.creatorName
                            size: 14
                            weight: Font.Medium
                            color: KestroTokens.textMuted
                        }
                        Item {
                            visible: pageModel.albumDescription.length > 0
                            width: parent.width
                            height: description.height + 2
                            FontMetrics {
                                id: descriptionMetrics
                                font: description.font
                            }
                            KestroText {
                                id: description
                                objectName: "description"
                                y: 2
                                width: Math.min(420, parent.width)
                                wrapMode: Text.Wrap
                                // The face's own line height and 4 points between lines.
                                lineHeightMode: Text.FixedHeight
                                lineHeight: Math.ceil(descriptionMetrics.lineSpacing) + 4
                                text: pageModel.albumDescription
                                size: 14
                                weight: Font.Medium
                                color: KestroTokens.textSecondary
                            }
                        }
                        Item {
                            width: parent.width
                            height: trackCount.height + 2
                            KestroText {
                                id: trackCount
                                objectName: "trackCount"
                                y: 2
                                text: KestroFormat.integerText(pageModel.tracks.count) + " 曲"
                                size: 14
                                weight: Font.Medium
                                color: KestroTokens.textMuted
                            }
                        }
                        Item {
                            visible: pageModel.tracks.count > 0
                            width: parent.width
                            height: playAll.height + 8
                            KestroPrimaryButton {
                                id: playAll
                                objectName: "playAllButton"
                                y: 8
                                leftPadding: 26
                                rightPadding: 26
                                topPadding: 12
                                bottomPadding: 12
                                iconName: "play.fill"
                                iconSize: 11
                                title: "すべて再生"
                                titleSize: 14
                                onClicked: pageModel.playAll()
                            }
                        }
                    }
                }

                Column {
                    objectName: "trackSection"
                    width: column.width
                    spacing: 12

                    KestroText {
                        text: "収録曲"
                        size: 16
                        weight: Font.Black
                    }

                    Item {
                        objectName: "noTracks"
                        visible: pageModel.tracks.count === 0
                        width: parent.width
                        height: noTracksText.implicitHeight + 72

                        KestroShapePainter {
                            anchors.fill: parent
                            cornerRadius: 16
                            strokeColor: KestroTokens.alpha("#ffffff", 0.12)
                            strokeWidth: 1
                            dashPattern: [6, 6]
                        }
                        KestroText {
                            id: noTracksText
                            anchors.centerIn: parent
                            text: "収録曲がありません"
                            size: 16.5
                            weight: Font.Medium
                            color: KestroTokens.textMuted
                        }
                    }

                    // Laid out in full inside the page's own scrolling; the arrow keys move the
                    // current track (the page scrolls to keep it in view), Return opens it.
                    ListView {
                        id: trackList
                        objectName: "trackList"
                        visible: pageModel.tracks.count > 0
                        width: parent.width
                        height: contentHeight
                        interactive: false
                        keyNavigationEnabled: true
                        currentIndex: -1
                        spacing: 4
                        model: pageModel.tracks
                        onCurrentIndexChanged: {
                            if (activeFocus && currentItem)
                                currentItem.forceActiveFocus(Qt.TabFocusReason)
                        }

                        delegate: AlbumTrackRow {
                            id: trackRow
                            objectName: "trackRow"
                            width: trackList.width
                            isPlaying: page.player.playingKey === page.player.trackKey(trackRow.trackId)
                            onActiveFocusChanged: {
                                if (!trackRow.activeFocus)
                                    return
                                trackList.currentIndex = trackRow.index
                                page.reveal(trackRow)
                            }
                            onOpenTrack: page.openTrack(trackRow.trackId)
                            onPlay: pageModel.playRow(trackRow.index)
                        }
                    }
                }
            }
        }
    }
}
