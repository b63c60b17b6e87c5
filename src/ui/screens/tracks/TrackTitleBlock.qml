import QtQuick
import QtQuick.Controls.Basic
import Kestro.Design
import Kestro.Tracks

// The head of a track page's details: artwork, the title with its creation-origin badge, the
// creator line, the rating with the number of reviews, the button that follows the creator and,
// at the right end, the like heart with the like count.
Item {
    id: block

    property string title: ""
    property string creationOrigin: ""
    property string creatorLine: ""
    property string art: ""
    property int ratingStars: 0
    property string ratingText: "0.0"
    property int reviewCount: 0
    property bool showsFollowButton: false
    property bool isFollowing: false
    property bool isLiked: false
    property bool isLikeBusy: false
    property string likeHelpText: ""
    property string likeCountText: "0"

    signal followClicked()
    signal likeClicked()

    implicitHeight: Math.max(112, info.implicitHeight)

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
            art: block.art
            cornerRadius: 16
            showsShadow: true
        }
    }

    Column {
        id: info
        anchors.left: artwork.right
        anchors.leftMargin: 16
        anchors.right: like.left
        anchors.rightMargin: 16
        spacing: 6

        Item {
            objectName: "titleLine"
            width: parent.width
            height: titleText.height

            KestroText {
                id: titleText
                objectName: "title"
                width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + 8 : 0))
                wrapMode: Text.Wrap
                text: block.title
                size: 24
                weight: Font.Black
            }
            CreationOriginBadge {
                id: badge
                objectName: "originBadge"
                anchors.left: titleText.right
                anchors.leftMargin: 8
                anchors.baseline: titleText.baseline
                origin: block.creationOrigin
            }
        }

        KestroText {
            objectName: "creatorLine"
            width: parent.width
            wrapMode: Text.Wrap
            text: block.creatorLine
            size: 13
            weight: Font.Medium
            color: KestroTokens.textMuted
        }

        Row {
            objectName: "ratingSummary"
            topPadding: 4
            spacing: 6

            KestroStars {
                objectName: "ratingStars"
                anchors.verticalCenter: parent.verticalCenter
                anchors.verticalCenterOffset: parent.topPadding / 2
                filled: block.ratingStars
                size: 12
            }
            KestroText {
                objectName: "ratingAverage"
                anchors.verticalCenter: parent.verticalCenter
                anchors.verticalCenterOffset: parent.topPadding / 2
                text: block.ratingText
                size: 13
                weight: Font.Bold
                color: KestroTokens.textMuted
            }
            KestroText {
                objectName: "reviewCount"
                anchors.verticalCenter: parent.verticalCenter
                anchors.verticalCenterOffset: parent.topPadding / 2
                text: "(" + block.reviewCount + " レビュー)"
                size: 12
                weight: Font.Medium
                color: KestroTokens.textFaint
            }
        }

        Item {
            visible: block.showsFollowButton
            width: follow.implicitWidth
            height: follow.implicitHeight + 4

            KestroSecondaryButton {
                id: follow
                objectName: "followButton"
                y: 4
                title: block.isFollowing ? "フォロー中" : "フォロー"
                iconName: block.isFollowing ? "person.fill.checkmark" : "person.badge.plus"
                tint: KestroTokens.textPrimary
                onClicked: block.followClicked()
            }
        }
    }

    Row {
        id: like
        objectName: "likeControl"
        anchors.right: parent.right
        spacing: 8

        KestroButtonBase {
            id: heart
            objectName: "likeButton"
            hoverEnabled: true
            enabled: !block.isLikeBusy
            width: 40
            height: 40
            padding: 0
            helpText: block.likeHelpText
            ToolTip.delay: 600
            onClicked: block.likeClicked()

            contentItem: Item {
                KestroIcon {
                    objectName: "heart"
                    anchors.centerIn: parent
                    name: block.isLiked ? "heart.fill" : "heart"
                    size: 16
                    color: block.isLiked ? KestroTokens.accent : KestroTokens.textMuted
                }
            }
            background: Rectangle {
                radius: width / 2
                color: heart.down ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.1)
            }
            // The heart takes presses only inside its circle.
            containmentMask: QtObject {
                function contains(point: point): bool {
                    const dx = point.x - heart.width / 2
                    const dy = point.y - heart.height / 2
                    return dx * dx + dy * dy <= heart.width * heart.width / 4
                }
            }
        }
        KestroText {
            objectName: "likeCount"
            anchors.verticalCenter: parent.verticalCenter
            text: block.likeCountText
            size: 12
            weight: Font.Bold
            color: KestroTokens.textMuted
        }
    }
}
