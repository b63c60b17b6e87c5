import QtQuick
import Kestro.Design

// One of the service's own tracks as a card of the home and discover feeds. The artwork and the
// text block emit `open`, as do Return, Enter and Space on the focused card; the play button emits
// only `play`. `track` is a Track (or any object with its fields: title, creatorName, genre, art,
// durationSeconds, ratingAvg, playCount). A secondary click anywhere on the card emits
// `contextMenuRequested` for the caller's menu.
KestroFocusRow {
    id: root

    property var track: ({})
    property bool isCurrent: false
    property bool isPlaying: false

    signal open()
    signal play()

    readonly property real rating: Number(track && track.ratingAvg !== undefined ? track.ratingAvg : 0)

    title: root.track ? String(root.track.title ?? "") : ""
    subtitle: root.track ? String(root.track.creatorName ?? "") : ""
    focusRingRadius: 12
    onTapped: root.open()
    implicitWidth: 420
    implicitHeight: Math.max(72, textBlock.implicitHeight) + 28

    Rectangle {
        objectName: "cardBackground"
        anchors.fill: parent
        radius: 12
        color: root.isCurrent ? KestroTokens.alpha("#ffffff", 0.06) : KestroTokens.alpha(KestroTokens.surface, 0.4)
        border.width: 1
        border.color: root.isCurrent ? KestroTokens.alpha("#ffffff", 0.15) : KestroTokens.alpha("#ffffff", 0.06)
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: mouse => root.contextMenuRequested(Qt.point(mouse.x, mouse.y))
    }

    Item {
        id: artBlock
        objectName: "artBlock"
        x: 14
        y: (root.height - height) / 2
        width: 72
        height: 72

        MouseArea {
            anchors.fill: parent
            onClicked: root.open()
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
            art: root.track && root.track.art !== undefined ? String(root.track.art) : ""
            cornerRadius: 12
            showsShadow: true
        }
        Rectangle {
            objectName: "playingLayer"
            visible: root.isPlaying
            anchors.fill: parent
            radius: 12
            color: Qt.rgba(0, 0, 0, 0.35)
            KestroEqBars { anchors.centerIn: parent }
        }
        KestroPlayButton {
            objectName: "playButton"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.rightMargin: 4
            anchors.bottomMargin: 4
            isPlaying: root.isPlaying
            size: 24
            iconSize: 9
            onClicked: root.play()
        }
    }

    Column {
        id: textBlock
        objectName: "textBlock"
        x: artBlock.x + artBlock.width + 12
        y: (root.height - height) / 2
        width: root.width - x - 14
        spacing: 4

        Item {
            width: parent.width
            height: Math.max(names.implicitHeight, duration.implicitHeight + 2)

            Column {
                id: names
                width: parent.width - duration.implicitWidth - 24 // gap 10, space of at least 4, gap 10
                spacing: 2
                KestroText {
                    objectName: "title"
                    width: parent.width
                    maximumLineCount: 1
                    text: root.track ? String(root.track.title ?? "") : ""
                    size: 14
                    weight: Font.Bold
                    tracking: -0.1
                }
                KestroText {
                    objectName: "creator"
                    width: parent.width
                    maximumLineCount: 1
                    text: root.track ? String(root.track.creatorName ?? "") : ""
                    size: 12
                    weight: Font.Medium
                    color: KestroTokens.textMuted
                }
            }
            KestroText {
                id: duration
                objectName: "duration"
                anchors.right: parent.right
                y: 2
                text: KestroFormat.durationText(root.track ? Number(root.track.durationSeconds ?? 0) : 0)
                size: 11
                weight: Font.Bold
                color: KestroTokens.textFaint
            }
        }

        Row {
            spacing: 6
            width: parent.width
            clip: true

            KestroText {
                objectName: "genre"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, Math.max(40, textBlock.width * 0.4))
                maximumLineCount: 1
                text: root.track ? String(root.track.genre ?? "") : ""
                size: 11
                weight: Font.DemiBold
                color: KestroTokens.textSecondary
            }
            KestroText {
                anchors.verticalCenter: parent.verticalCenter
                text: "·"
                color: KestroTokens.alpha("#ffffff", 0.2)
            }
            KestroStars {
                objectName: "stars"
                anchors.verticalCenter: parent.verticalCenter
                size: 9
                filled: KestroFormat.starCount(root.rating)
            }
            KestroText {
                objectName: "ratingText"
                anchors.verticalCenter: parent.verticalCenter
                text: KestroFormat.ratingText(root.rating)
                size: 11
                weight: Font.Bold
                color: KestroTokens.textMuted
            }
            KestroText {
                anchors.verticalCenter: parent.verticalCenter
                text: "·"
                color: KestroTokens.alpha("#ffffff", 0.2)
            }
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
                    objectName: "playCount"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.track && root.track.playCountText !== undefined ? root.track.playCountText
                                                                          : KestroFormat.playCountText(root.track ? (root.track.playCount ?? 0) : 0)
                    size: 11
                    weight: Font.Bold
                    color: KestroTokens.textMuted
                }
            }
        }
    }

    MouseArea {
        objectName: "textHitArea"
        anchors.fill: textBlock
        onClicked: root.open()
    }
}
