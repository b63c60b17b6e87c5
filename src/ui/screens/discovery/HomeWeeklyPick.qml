import QtQuick
import Kestro.Design

// The home screen's weekly pick: the featured own track over its artwork, with its creator, genre
// and rating, a play / pause button and the button that opens it with its danmaku. `track` is a
// Track; the card plays nothing itself and reports `playPressed` and `danmakuPressed`.
Item {
    id: card
    objectName: "weeklyPick"

    property var track: ({})
    property bool isPlaying: false

    signal playPressed()
    signal danmakuPressed()

    readonly property real rating: Number(track.ratingAvg ?? 0)

    implicitHeight: Math.max(168, content.implicitHeight + 56)

    KestroShadow {
        anchors.fill: parent
        cornerRadius: 20
        color: Qt.rgba(0, 0, 0, 0.55)
        blur: 24
        offsetY: 12
    }
    KestroArtView {
        objectName: "artwork"
        anchors.fill: parent
        art: String(card.track.art ?? "")
        cornerRadius: 20
        showsShadow: true
    }
    KestroShapePainter {
        anchors.fill: parent
        cornerRadius: 20
        colors: [KestroTokens.alpha(KestroTokens.background, 0.85), KestroTokens.alpha(KestroTokens.background, 0.35),
                 KestroTokens.alpha(KestroTokens.background, 0.15)]
        start: Qt.point(0, 0.5)
        end: Qt.point(1, 0.5)
        strokeColor: KestroTokens.alpha("#ffffff", 0.12)
        strokeWidth: 1
    }

    Column {
        id: content
        x: 28
        y: (card.height - height) / 2
        width: card.width - 56
        spacing: 10

        KestroText {
            text: "今週のピックアップ"
            size: 13.5
            weight: Font.Bold
            tracking: 1.8
            color: "#FFD24A"
        }
        KestroText {
            objectName: "title"
            width: parent.width
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            text: String(card.track.title ?? "")
            size: 26
            weight: Font.Black
            tracking: -0.2
        }
        Row {
            objectName: "meta"
            spacing: 8
            KestroText {
                objectName: "creatorGenre"
                anchors.verticalCenter: parent.verticalCenter
                text: String(card.track.creatorName ?? "") + " ・ " + String(card.track.genre ?? "")
                size: 13
                weight: Font.Medium
                color: KestroTokens.alpha("#ffffff", 0.75)
            }
            KestroStars {
                objectName: "stars"
                anchors.verticalCenter: parent.verticalCenter
                size: 11
                filled: KestroFormat.starCount(card.rating)
            }
            KestroText {
                objectName: "rating"
                anchors.verticalCenter: parent.verticalCenter
                text: KestroFormat.ratingText(card.rating)
                size: 13
                weight: Font.Bold
                color: KestroTokens.alpha("#ffffff", 0.75)
            }
        }
        Row {
            id: buttons
            spacing: 10
            topPadding: 4

            KestroButtonBase {
                objectName: "playButton"
                leftPadding: 22
                rightPadding: 22
                topPadding: 11
                bottomPadding: 11
                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                Accessible.name: card.isPlaying ? "一時停止" : "再生"
                contentItem: Row {
                    spacing: 6
                    KestroIcon {
                        objectName: "playGlyph"
                        anchors.verticalCenter: parent.verticalCenter
                        name: card.isPlaying ? "pause.fill" : "play.fill"
                        size: 11
                        color: KestroTokens.background
                    }
                    KestroText {
                        objectName: "playLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.isPlaying ? "一時停止" : "再生"
                        size: 13
                        weight: Font.Bold
                        color: KestroTokens.background
                    }
                }
                background: Rectangle {
                    radius: height / 2
                    color: KestroTokens.textPrimary
                }
                onClicked: card.playPressed()
            }

            KestroButtonBase {
                id: danmakuButton
                objectName: "danmakuButton"
                text: "弾幕で観る"
                leftPadding: 20
                rightPadding: 20
                topPadding: 11
                bottomPadding: 11
                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                contentItem: KestroText {
                    text: danmakuButton.text
                    size: 13
                    weight: Font.Bold
                }
                background: Rectangle {
                    radius: height / 2
                    color: KestroTokens.alpha(KestroTokens.background, 0.5)
                    border.width: 1
                    border.color: KestroTokens.alpha("#ffffff", 0.30)
                }
                onClicked: card.danmakuPressed()
            }
        }
    }
}
