import QtQuick
import QtQuick.Templates as T
import Kestro.App
import Kestro.Reviews
import Kestro.Design
import Kestro.Screens

// One reviewer's page: avatar with their place in the ranking, name and badge, handle, figures
// and a follow button over the reviews they wrote of own tracks. A review asks the shell to open
// its track. Loads each time it comes on display and again for another handle; the spinner, the
// failure and the not-found state stand only in for a missing reviewer, and a reviewer found stays
// on screen.
ScreenPage {
    id: page

    required property AppEnvironment environment
    required property string handle
    signal openTrack(real trackId)

    // The page's column: its width less the page margin on each side.
    readonly property real contentWidth: Math.max(0, width - 2 * KestroTokens.pageMargin)

    viewModel: pageModel
    emptyTitle: "レビュアーが見つかりません"
    emptySymbol: "star"

    ReviewerDetailViewModel {
        id: pageModel
        environment: page.environment
        handle: page.handle
    }

    Rectangle {
        anchors.fill: parent
        color: KestroTokens.background

        // Only the review rows that come into view are built; the profile heads the list and the
        // follow's error line ends it.
        ListView {
            id: list
            objectName: "reviewerPage"
            T.ScrollBar.vertical: KestroScrollBar {}
            anchors.fill: parent
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            // No current item, which a list would keep built wherever it scrolls.
            currentIndex: -1
            spacing: 8
            model: pageModel.reviews

            header: Column {
                x: KestroTokens.pageMargin
                width: page.contentWidth
                topPadding: 24
                bottomPadding: pageModel.reviews.count > 0 ? 12 : 0
                spacing: 24

                Row {
                    objectName: "header"
                    spacing: 20

                    Item {
                        objectName: "avatarBlock"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 96
                        height: 96

                        KestroAvatarView {
                            objectName: "avatar"
                            anchors.fill: parent
                            art: pageModel.color
                            initial: pageModel.initial
                            size: 96
                            showsPersonFallback: false
                        }
                        Rectangle {
                            objectName: "rankDisc"
                            x: -4
                            y: -4
                            width: 28
                            height: 28
                            radius: 14
                            color: KestroTokens.sunkenSurface
                            border.width: 1
                            border.color: KestroTokens.alpha("#ffffff", 0.12)

                            KestroText {
                                objectName: "rank"
                                anchors.centerIn: parent
                                text: String(pageModel.rank)
                                size: 14
                                weight: Font.Bold
                                color: pageModel.rank < 4 ? KestroTokens.accent : KestroTokens.textPrimary
                            }
                        }
                    }

                    Column {
                        id: info
                        anchors.verticalCenter: parent.verticalCenter
                        width: page.contentWidth - 96 - 20
                        spacing: 8

                        Row {
                            spacing: 8
                            KestroText {
                                objectName: "name"
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, info.width - pill.width - 8)
                                maximumLineCount: 1
                                text: pageModel.name
                                size: 28
                                weight: Font.Black
                            }
                            ReviewerBadgePill {
                                id: pill
                                objectName: "badge"
                                anchors.verticalCenter: parent.verticalCenter
                                badge: pageModel.badge
                            }
                        }
                        KestroText {
                            objectName: "handle"
                            visible: pageModel.handleText.length > 0
                            text: pageModel.handleText
                            size: 13
                            weight: Font.Medium
                            color: KestroTokens.textMuted
                        }
                        Row {
                            objectName: "stats"
                            spacing: 12
                            KestroText {
                                objectName: "reviewCount"
                                anchors.verticalCenter: parent.verticalCenter
                                text: pageModel.reviewCountText
                                size: 13
                                weight: Font.Medium
                                color: KestroTokens.textSecondary
                            }
                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                KestroIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "hand.thumbsup"
                                    size: 12
                                    color: KestroTokens.textSecondary
                                }
                                KestroText {
                                    objectName: "helpful"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: pageModel.helpfulText
                                    size: 13
                                    weight: Font.Medium
                                    color: KestroTokens.textSecondary
                                }
                            }
                            KestroText {
                                objectName: "genres"
                                visible: pageModel.genres.length > 0
                                anchors.verticalCenter: parent.verticalCenter
                                text: "得意: " + pageModel.genres
                                size: 13
                                weight: Font.Medium
                                color: KestroTokens.textSecondary
                            }
                        }
                        // Only for a signed-in user, and never on the user's own page.
                        Item {
                            visible: pageModel.viewerProfileId.length > 0 && pageModel.viewerProfileId !== pageModel.profileId
                            width: follow.width
                            height: follow.height + 4
                            ReviewsFollowButton {
                                id: follow
                                objectName: "followButton"
                                y: 4
                                followed: pageModel.follow.isFollowed(pageModel.profileId, pageModel.follow.revision)
                                fontSize: 13
                                sidePadding: 16
                                capPadding: 8
                                onClicked: pageModel.follow.toggle(pageModel.profileId)
                            }
                        }
                    }
                }

                Column {
                    objectName: "reviewSection"
                    width: parent.width
                    spacing: 12

                    KestroSectionHeader {
                        objectName: "reviewHeader"
                        width: parent.width
                        title: "書いたレビュー"
                        systemImage: "text.bubble"
                        trailing: String(pageModel.reviews.count)
                    }
                    KestroEmptyState {
                        objectName: "noReviews"
                        visible: pageModel.reviews.count === 0
                        width: parent.width
                        title: "まだレビューがありません。"
                        systemImage: "text.bubble"
                    }
                }
            }

            delegate: ReviewerReviewRow {
                id: reviewRow
                objectName: "reviewRow"
                x: KestroTokens.pageMargin
                width: page.contentWidth
                onClicked: page.openTrack(reviewRow.trackId)
            }

            footer: Column {
                x: KestroTokens.pageMargin
                width: page.contentWidth
                topPadding: pageModel.follow.errorMessage.length > 0 ? 24 : 0
                bottomPadding: 32

                KestroText {
                    objectName: "actionError"
                    visible: pageModel.follow.errorMessage.length > 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: pageModel.follow.errorMessage
                    size: 12
                    weight: Font.Medium
                    color: KestroTokens.pink
                }
            }
        }
    }
}
