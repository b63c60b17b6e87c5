import QtQuick
import Kestro.Design
import Kestro.AppleMusic

// The song page's header: the artwork, the title with the Apple Music badge, the artist (and the
// album when known), the rating summary, and the play / pause and add-to-playlist buttons.
Item {
    id: header

    property string title
    property string artistName
    property string albumName
    property string art
    property bool hasRating: false
    property int ratingStars: 0
    property string ratingText
    property string reviewCountText
    property bool isPlayingHere: false

    signal playClicked()
    signal addToPlaylistClicked()

    implicitHeight: Math.max(112, texts.implicitHeight)

    Item {
        id: artwork
        width: 112
        height: 112

        KestroShadow {
            anchors.fill: parent
            cornerRadius: 16
            color: Qt.rgba(0, 0, 0, 0.5)
            blur: 16
            offsetY: 8
        }
        KestroArtView {
            objectName: "artwork"
            anchors.fill: parent
            art: header.art
            cornerRadius: 16
            showsShadow: true
        }
    }

    Column {
        id: texts
        anchors.left: artwork.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        spacing: 6

        Row {
            objectName: "titleRow"
            width: parent.width
            spacing: 8

            KestroText {
                objectName: "title"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - badge.width - parent.spacing)
                maximumLineCount: 1
                text: header.title
                size: 24
                weight: Font.Black
            }
            AppleMusicBadge {
                id: badge
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        KestroText {
            objectName: "artist"
            width: parent.width
            maximumLineCount: 1
            text: header.artistName
            size: 13
            weight: Font.Medium
            color: KestroTokens.textMuted
        }
        KestroText {
            objectName: "album"
            visible: header.albumName.length > 0
            width: parent.width
            maximumLineCount: 1
            text: header.albumName
            size: 12
            weight: Font.Medium
            color: KestroTokens.textFaint
        }

        // 4 more points above it.
        Item {
            width: ratingRow.width
            height: ratingRow.height + 4

            Row {
                id: ratingRow
                y: 4
                objectName: "ratingRow"
                spacing: 8

                KestroStars {
                    objectName: "ratingStars"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: header.hasRating
                    filled: header.ratingStars
                    size: 12
                }
                KestroText {
                    objectName: "ratingText"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: header.hasRating
                    text: header.ratingText
                    size: 13
                    weight: Font.Bold
                    color: KestroTokens.textMuted
                }
                KestroText {
                    objectName: "reviewCount"
                    anchors.verticalCenter: parent.verticalCenter
                    text: header.reviewCountText
                    size: 12
                    weight: Font.Medium
                    color: KestroTokens.textFaint
                }
            }
        }

        // 4 more points above it.
        Item {
            width: buttonRow.width
            height: buttonRow.height + 4

            Row {
                id: buttonRow
                y: 4
                objectName: "buttonRow"
                spacing: 10

                AmCapsuleButton {
                    objectName: "headerPlayButton"
                    label: header.isPlayingHere ? "一時停止" : "再生"
                    iconName: header.isPlayingHere ? "pause.fill" : "play.fill"
                    fill: KestroTokens.textPrimary
                    onClicked: header.playClicked()
                }
                AmCapsuleButton {
                    objectName: "playlistButton"
                    label: "プレイリスト"
                    iconName: "plus"
                    leftPadding: 12
                    rightPadding: 12
                    fill: KestroTokens.sunkenSurface
                    tint: KestroTokens.textPrimary
                    onClicked: header.addToPlaylistClicked()
                }
            }
        }
    }
}
