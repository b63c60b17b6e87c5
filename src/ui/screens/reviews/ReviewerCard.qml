import QtQuick
import QtQuick.Layouts
import Kestro.Design

// One reviewer of the ranking: place, avatar, name with badge, statistics and an optional follow
// button over the reviewer's newest review. The avatar and the name ask to open the reviewer, the
// newest review to open what it is about; the card takes the full width less `sideMargin` on
// each side.
Item {
    id: card

    // The roles of the ranking's rows.
    required property string profileId
    required property int rank
    required property string name
    required property string initial
    required property string color
    required property string badge
    required property string reviewCountText
    required property string helpfulText
    required property string genres
    required property int stars
    required property string lastReview
    required property string lastTrackTitle

    property real sideMargin: KestroTokens.pageMargin
    property bool showFollowButton: false
    property bool isFollowing: false

    signal openReviewer()
    signal openNewestReview()
    signal followToggleRequested()

    implicitHeight: content.implicitHeight

    Rectangle {
        x: card.sideMargin
        width: content.width
        height: content.height
        radius: 16
        color: KestroTokens.alpha(KestroTokens.surface, 0.55)
        border.width: 1
        border.color: KestroTokens.alpha("#ffffff", 0.06)
    }

    Column {
        id: content
        x: card.sideMargin
        width: card.width - 2 * card.sideMargin
        leftPadding: 18
        rightPadding: 18
        topPadding: 16
        bottomPadding: 16
        spacing: 12

        RowLayout {
            width: content.width - 36
            spacing: 14

            KestroText {
                objectName: "rank"
                Layout.preferredWidth: 30
                horizontalAlignment: Text.AlignHCenter
                text: String(card.rank)
                size: 21
                weight: Font.Bold
                color: card.rank < 4 ? KestroTokens.accent : KestroTokens.textFaint
            }

            KestroButtonBase {
                objectName: "avatarButton"
                implicitWidth: 46
                implicitHeight: 46
                hoverEnabled: false
                accessibleLabel: card.name
                onClicked: card.openReviewer()
                contentItem: KestroAvatarView {
                    objectName: "avatar"
                    art: card.color
                    initial: card.initial
                    size: 46
                    showsPersonFallback: false
                }
            }

            // The name block: the whole rectangle takes the tap.
            Item {
                id: nameBlock
                Layout.fillWidth: true
                implicitHeight: nameColumn.implicitHeight

                Column {
                    id: nameColumn
                    width: nameBlock.width
                    spacing: 4

                    Row {
                        spacing: 8
                        KestroText {
                            objectName: "name"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, nameBlock.width - pill.width - 8)
                            maximumLineCount: 1
                            text: card.name
                            size: 15
                            weight: Font.Black
                        }
                        ReviewerBadgePill {
                            id: pill
                            objectName: "badge"
                            anchors.verticalCenter: parent.verticalCenter
                            badge: card.badge
                        }
                    }

                    // One line: what does not fit is cut at the card's edge.
                    Item {
                        width: nameBlock.width
                        height: stats.implicitHeight
                        clip: true
                        Row {
                            id: stats
                            objectName: "stats"
                            spacing: 6
                            KestroText {
                                objectName: "reviewCount"
                                anchors.verticalCenter: parent.verticalCenter
                                text: card.reviewCountText
                                size: 12
                                weight: Font.Medium
                                color: KestroTokens.textMuted
                            }
                            KestroText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "·"
                                size: 12
                                weight: Font.Medium
                                color: KestroTokens.textMuted
                            }
                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                KestroIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "hand.thumbsup"
                                    size: 11
                                    color: KestroTokens.textMuted
                                }
                                KestroText {
                                    objectName: "helpful"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: card.helpfulText
                                    size: 12
                                    weight: Font.Medium
                                    color: KestroTokens.textMuted
                                }
                            }
                            KestroText {
                                objectName: "genreDot"
                                visible: card.genres.length > 0
                                anchors.verticalCenter: parent.verticalCenter
                                text: "·"
                                size: 12
                                weight: Font.Medium
                                color: KestroTokens.textMuted
                            }
                            KestroText {
                                objectName: "genres"
                                visible: card.genres.length > 0
                                anchors.verticalCenter: parent.verticalCenter
                                text: "得意: " + card.genres
                                size: 12
                                weight: Font.Medium
                                color: KestroTokens.textMuted
                            }
                        }
                    }
                }

                KestroButtonBase {
                    objectName: "nameButton"
                    anchors.fill: parent
                    focusRingRadius: 6
                    hoverEnabled: false
                    accessibleLabel: card.name
                    onClicked: card.openReviewer()
                }
            }

            ReviewsFollowButton {
                objectName: "followButton"
                visible: card.showFollowButton
                followed: card.isFollowing
                onClicked: card.followToggleRequested()
            }
        }

        KestroButtonBase {
            objectName: "newestReview"
            width: content.width - 36
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            focusRingRadius: 12
            hoverEnabled: false
            accessibleLabel: card.lastTrackTitle.length > 0 ? card.lastReview + "、" + card.lastTrackTitle : card.lastReview
            leftPadding: 14
            rightPadding: 14
            topPadding: 12
            bottomPadding: 12
            onClicked: card.openNewestReview()
            background: Rectangle {
                radius: 12
                color: Qt.rgba(0, 0, 0, 0.28)
            }
            contentItem: RowLayout {
                spacing: 10

                KestroStars {
                    objectName: "stars"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 2
                    filled: card.stars
                    size: 10
                }
                Column {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 2

                    KestroText {
                        objectName: "lastReview"
                        width: parent.width
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        text: card.lastReview
                        size: 12.5
                        weight: Font.Medium
                        color: KestroTokens.textSecondary
                    }
                    KestroText {
                        objectName: "lastTrackTitle"
                        visible: card.lastTrackTitle.length > 0
                        width: parent.width
                        maximumLineCount: 1
                        text: card.lastTrackTitle
                        size: 11
                        weight: Font.Bold
                        color: KestroTokens.textMuted
                    }
                }
            }
        }
    }
}
