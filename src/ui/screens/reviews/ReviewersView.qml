import QtQuick
import QtQuick.Templates as T
import Kestro.App
import Kestro.Reviews
import Kestro.Design
import Kestro.Screens

// The reviewers section: the whole reviewer ranking as a column of cards, first place first,
// built as they scroll into view. A card asks to open its reviewer, or the track of their newest
// review; the shell decides what that does. Loads each time it comes on display; the spinner and
// the failure stand only in for an empty ranking, and an empty one says so in the list.
ScreenPage {
    id: view

    required property AppEnvironment environment
    signal openReviewer(string handle)
    signal openTrack(real trackId)

    readonly property real sideMargin: KestroTokens.pageMargin

    viewModel: pageModel
    emptyShowsContent: true

    ReviewersViewModel {
        id: pageModel
        environment: view.environment
    }

    // A blank handle opens nothing.
    function openReviewerWith(handle: string) {
        if (handle.length > 0)
            view.openReviewer(handle)
    }

    Rectangle {
        objectName: "reviewersPage"
        anchors.fill: parent
        color: KestroTokens.background

        ListView {
            id: list
            objectName: "reviewerList"
            T.ScrollBar.vertical: KestroScrollBar {}
            anchors.fill: parent
            topMargin: 24
            bottomMargin: 32
            spacing: 10
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            reuseItems: false
            model: pageModel.reviewers

            header: Item {
                width: list.width
                height: titleBlock.height + 26
                KestroPageHeader {
                    id: titleBlock
                    objectName: "pageHeader"
                    x: view.sideMargin
                    width: list.width - 2 * view.sideMargin
                    title: "トップレビュアー"
                    subtitle: "良いレビューが、良い音楽を見つけやすくする。今月もっとも「参考になった」を集めたレビュアー。"
                }
            }

            delegate: ReviewerCard {
                id: card
                required property string openHandle
                required property bool hasLastTrack
                required property real lastTrackId

                objectName: "reviewerCard"
                width: list.width
                sideMargin: view.sideMargin
                showFollowButton: pageModel.viewerProfileId.length > 0 && pageModel.viewerProfileId !== card.profileId
                isFollowing: pageModel.follow.isFollowed(card.profileId, pageModel.follow.revision)
                onOpenReviewer: view.openReviewerWith(card.openHandle)
                // A newest review of an Apple Music song has no page here: its reviewer's opens.
                onOpenNewestReview: card.hasLastTrack ? view.openTrack(card.lastTrackId) : view.openReviewerWith(card.openHandle)
                onFollowToggleRequested: pageModel.follow.toggle(card.profileId)
            }

            footer: Column {
                x: view.sideMargin
                width: list.width - 2 * view.sideMargin
                topPadding: list.count > 0 ? 10 : 0

                KestroEmptyState {
                    objectName: "emptyState"
                    visible: list.count === 0
                    width: parent.width
                    title: "まだレビュアーがいません"
                    systemImage: "star"
                    message: "曲へのレビューが集まるとここに表示されます。"
                }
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
