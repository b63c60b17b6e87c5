import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestro.App
import Kestro.Design
import Kestro.AppleMusic
import Kestro.Screens

// An Apple Music catalog song among (or instead of) the service's own tracks, in one of three
// layouts: `Feed` (a large card), `TrackRow` (matching the own-track rows) and `Compact` (ranked
// lists). It shows whether the player is playing this very song and plays or pauses it; taps on
// the song itself are reported as `openSong`. It holds no state and makes no request. From the
// keyboard what opens the song is a Tab stop named by the song and its artist, opening it on
// Return, Enter or Space; its play button is the next one.
Item {
    id: root
    objectName: "amMixRow"

    enum Variant { Feed, TrackRow, Compact }

    required property PlayerViewModel player
    required property appleMusicSong song
    // The song's average rating, shown by `Feed` only; 0 (or below) stands for none.
    property real ratingAvg: 0
    property bool isAvailable: true
    property int variant: AmMixRow.Feed
    property bool showsAppleBadge: false
    // True: a press on play is handed to the creator as `playPressed` instead of the row playing
    // or pausing the song itself.
    property bool replacesPlay: false

    signal openSong(string catalogId)
    signal playPressed()

    readonly property bool isCurrentAndPlaying: player.playingKey === player.songKey(song.id)
    readonly property string durationText: AmRowSupport.durationText(song.durationMs)
    readonly property string playHelpText: AmRowSupport.playHelpText(player.amNowPlaying, song.id)
    readonly property string artistText: AmRowSupport.artistLine(song.artistName)
    readonly property bool hasRating: ratingAvg > 0
    readonly property string accessibleTitle: song.artistName.length > 0 ? song.title + "、" + song.artistName : song.title

    // Every play control of the row.
    function handlePlay() {
        if (!root.isAvailable)
            return
        if (root.replacesPlay) {
            root.playPressed()
            return
        }
        AmRowSupport.playOrPause(root.player, root.song)
    }

    function openTapped() {
        root.openSong(root.song.id)
    }

    opacity: isAvailable ? 1 : 0.45
    implicitWidth: layout.implicitWidth
    implicitHeight: layout.implicitHeight

    // A list that makes the row its current item gives the focus to the row itself (Tab reaches
    // the card inside instead): named the same, it opens the song the same way.
    Accessible.role: Accessible.ListItem
    Accessible.name: root.accessibleTitle
    Accessible.onPressAction: root.openTapped()
    Keys.onPressed: event => {
        if (event.modifiers === Qt.NoModifier
                && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)) {
            event.accepted = true
            root.openTapped()
        }
    }

    KestroFocusRing {
        objectName: "focusRing"
        shown: root.activeFocus
        radius: (root.variant === AmMixRow.Feed ? 12 : root.variant === AmMixRow.TrackRow ? 10 : 8) + gap
    }

    // The large layouts' whole card: the keyboard's way to open the song (the mouse's are the
    // areas inside). A click does not focus it: only the keyboard shows the ring.
    component OpenSurface: Item {
        id: surface
        property string name
        property real ringRadius: 10
        signal opened()

        activeFocusOnTab: true
        Accessible.role: Accessible.ListItem
        Accessible.name: surface.name
        Accessible.focusable: true
        Accessible.onPressAction: surface.opened()
        Keys.onPressed: event => {
            if (event.modifiers === Qt.NoModifier
                    && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)) {
                event.accepted = true
                surface.opened()
            }
        }

        KestroFocusRing {
            objectName: "focusRing"
            shown: surface.activeFocus
            radius: surface.ringRadius + gap
        }
    }

    Loader {
        id: layout
        anchors.fill: parent
        sourceComponent: root.variant === AmMixRow.Feed ? feedLayout
                       : root.variant === AmMixRow.TrackRow ? trackRowLayout
                       : compactLayout
    }

    Component {
        id: feedLayout

        OpenSurface {
            name: root.accessibleTitle
            ringRadius: 12
            onOpened: root.openTapped()
            implicitWidth: 420
            implicitHeight: Math.max(72, feedText.implicitHeight) + 28

            Rectangle {
                objectName: "feedBackground"
                anchors.fill: parent
                radius: 12
                color: root.isCurrentAndPlaying ? KestroTokens.alpha("#ffffff", 0.06)
                                                : KestroTokens.alpha(KestroTokens.surface, 0.40)
                border.width: 1
                border.color: KestroTokens.alpha("#ffffff", root.isCurrentAndPlaying ? 0.15 : 0.06)
            }

            Item {
                id: artwork
                objectName: "artworkBlock"
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                width: 72
                height: 72

                MouseArea {
                    objectName: "artworkOpenArea"
                    anchors.fill: parent
                    onClicked: root.openTapped()
                }
                KestroShadow {
                    anchors.fill: parent
                    cornerRadius: 12
                    color: Qt.rgba(0, 0, 0, 0.45)
                    blur: 10
                    offsetY: 4
                }
                KestroArtView {
                    anchors.fill: parent
                    art: root.song.art
                    cornerRadius: 12
                    showsShadow: true
                }
                Rectangle {
                    objectName: "playingOverlay"
                    visible: root.isCurrentAndPlaying
                    anchors.fill: parent
                    radius: 12
                    color: Qt.rgba(0, 0, 0, 0.35)
                    KestroEqBars {
                        anchors.centerIn: parent
                    }
                }
                KestroPlayButton {
                    objectName: "playButton"
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 4
                    size: 24
                    iconSize: 9
                    isPlaying: root.isCurrentAndPlaying
                    enabled: root.isAvailable
                    onClicked: root.handlePlay()
                }
            }

            Item {
                id: feedText
                objectName: "textColumn"
                anchors.left: artwork.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                implicitHeight: textStack.implicitHeight
                height: implicitHeight

                MouseArea {
                    objectName: "textOpenArea"
                    anchors.fill: parent
                    onClicked: root.openTapped()
                }

                Column {
                    id: textStack
                    width: parent.width
                    spacing: 4

                    Item {
                        width: parent.width
                        implicitHeight: Math.max(names.implicitHeight, duration.implicitHeight + 2)

                        Column {
                            id: names
                            // The duration keeps its room: 10 either side of a spacer of at least 4.
                            width: Math.max(0, parent.width - duration.width - 24)
                            spacing: 2
                            AmTitleLine {
                                width: parent.width
                                text: root.song.title
                                size: 14
                                showsBadge: root.showsAppleBadge
                            }
                            KestroText {
                                objectName: "artist"
                                width: Math.min(implicitWidth, parent.width)
                                text: root.artistText
                                size: 12
                                weight: Font.Medium
                                color: KestroTokens.textMuted
                                maximumLineCount: 1
                            }
                        }
                        KestroText {
                            id: duration
                            objectName: "duration"
                            anchors.right: parent.right
                            y: 2
                            text: root.durationText
                            size: 11
                            weight: Font.Bold
                            color: KestroTokens.textFaint
                        }
                    }

                    Row {
                        objectName: "metaLine"
                        spacing: 6
                        KestroText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Apple Music"
                            size: 11
                            weight: Font.DemiBold
                            color: KestroTokens.textSecondary
                            maximumLineCount: 1
                        }
                        KestroText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "·"
                            size: 11
                            color: KestroTokens.alpha("#ffffff", 0.20)
                        }
                        Row {
                            objectName: "rating"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: root.hasRating
                            spacing: 4
                            KestroStars {
                                objectName: "ratingStars"
                                anchors.verticalCenter: parent.verticalCenter
                                size: 9
                                filled: AmRowSupport.filledStars(root.ratingAvg)
                            }
                            KestroText {
                                objectName: "ratingText"
                                anchors.verticalCenter: parent.verticalCenter
                                text: AmRowSupport.ratingText(root.ratingAvg)
                                size: 11
                                weight: Font.Bold
                                color: KestroTokens.textMuted
                            }
                        }
                        KestroText {
                            objectName: "noRating"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !root.hasRating
                            text: "—"
                            size: 11
                            weight: Font.Bold
                            color: KestroTokens.textFaint
                        }
                        KestroText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "·"
                            size: 11
                            color: KestroTokens.alpha("#ffffff", 0.20)
                        }
                        // Play counts of catalog songs are not known here.
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 3
                            KestroIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "play.fill"
                                size: 8
                                color: KestroTokens.textMuted
                            }
                            KestroText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "—"
                                size: 11
                                weight: Font.Bold
                                color: KestroTokens.textMuted
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: trackRowLayout

        OpenSurface {
            name: root.accessibleTitle
            onOpened: root.openTapped()
            implicitWidth: 360
            implicitHeight: Math.max(44, trackNames.implicitHeight, trackPlay.height) + 16

            Rectangle {
                objectName: "playingBackground"
                anchors.fill: parent
                radius: 10
                color: root.isCurrentAndPlaying ? KestroTokens.alpha("#ffffff", 0.05) : "transparent"
            }

            // Below the content, so the play button takes its own presses.
            MouseArea {
                objectName: "rowOpenArea"
                anchors.fill: parent
                onClicked: root.openTapped()
            }

            RowLayout {
                x: 10
                y: 8
                width: parent.width - 20
                height: parent.height - 16
                spacing: 10

                Item {
                    Layout.preferredWidth: 44
                    Layout.preferredHeight: 44
                    KestroArtView {
                        anchors.fill: parent
                        art: root.song.art
                        cornerRadius: 8
                        showsShadow: true
                    }
                    Rectangle {
                        objectName: "playingBadge"
                        visible: root.isCurrentAndPlaying
                        width: 14
                        height: 14
                        radius: 7
                        x: parent.width - width + 4
                        y: parent.height - height + 4
                        color: KestroTokens.accent
                        KestroIcon {
                            anchors.centerIn: parent
                            name: "waveform"
                            size: 7
                            color: KestroTokens.background
                        }
                    }
                }

                Column {
                    id: trackNames
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 3
                    AmTitleLine {
                        width: parent.width
                        text: root.song.title
                        size: 13
                        color: root.isCurrentAndPlaying ? KestroTokens.accentLight : KestroTokens.textPrimary
                        showsBadge: root.showsAppleBadge
                    }
                    KestroText {
                        objectName: "artist"
                        width: Math.min(implicitWidth, parent.width)
                        text: root.artistText
                        size: 11
                        weight: Font.Medium
                        color: KestroTokens.textMuted
                        maximumLineCount: 1
                    }
                }

                // At least 8 between the names and the play count.
                Item {
                    objectName: "trackRowSpacer"
                    Layout.minimumWidth: 8
                    Layout.preferredWidth: 8
                }

                Column {
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 2
                    KestroText {
                        anchors.right: parent.right
                        text: "—"
                        size: 10.5
                        weight: Font.Medium
                        color: KestroTokens.textMuted
                    }
                    KestroText {
                        objectName: "duration"
                        anchors.right: parent.right
                        text: root.durationText
                        size: 10.5
                        weight: Font.Medium
                        color: KestroTokens.textFaint
                    }
                }

                KestroPlayButton {
                    id: trackPlay
                    objectName: "playButton"
                    Layout.alignment: Qt.AlignVCenter
                    size: 26
                    iconSize: 10
                    isPlaying: root.isCurrentAndPlaying
                    enabled: root.isAvailable
                    onClicked: root.handlePlay()
                }
            }
        }
    }

    Component {
        id: compactLayout

        Item {
            implicitWidth: 280
            implicitHeight: Math.max(38, openButton.implicitHeight) + 12

            KestroButtonBase {
                id: artButton
                objectName: "playButton"
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 38
                height: 38
                enabled: root.isAvailable
                hoverEnabled: true
                focusRingRadius: 8
                helpText: root.playHelpText
                ToolTip.delay: 600
                contentItem: KestroArtView {
                    art: root.song.art
                    cornerRadius: 8
                    showsShadow: true
                }
                onClicked: root.handlePlay()
            }

            KestroButtonBase {
                id: openButton
                objectName: "openButton"
                anchors.left: artButton.right
                anchors.leftMargin: 10
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                padding: 0
                implicitHeight: implicitContentHeight
                focusRingRadius: 6
                accessibleLabel: root.accessibleTitle
                Accessible.role: Accessible.ListItem
                contentItem: Column {
                    spacing: 2
                    AmTitleLine {
                        width: parent.width
                        text: root.song.title
                        size: 12
                        spacing: 4
                        showsBadge: root.showsAppleBadge
                    }
                    KestroText {
                        objectName: "artist"
                        width: Math.min(implicitWidth, parent.width)
                        text: root.artistText
                        size: 11
                        weight: Font.Medium
                        color: KestroTokens.textMuted
                        maximumLineCount: 1
                    }
                }
                onClicked: root.openTapped()
            }
        }
    }
}
