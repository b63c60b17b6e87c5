import QtQuick
import QtQuick.Templates as T
import Kestro.App
import Kestro.Design
import Kestro.Tracks

// The page of one of the service's own tracks: the player with its flying comments and the
// comment-density seek bar, the danmaku controls, the title block with the rating, follow and
// like controls, the review form and list, the tracks to hear next, and the lyrics column; on
// demand the player fills the page. Loads each time it comes on display; never navigates. What it
// shows follows the track's own read (contentState): a track that cannot be read shows its error
// as soon as that read ends, while the comments, reviews and the rest are still being read.
Item {
    id: page
    objectName: "trackDetailView"

    required property AppEnvironment environment
    required property real trackId
    // Escape belongs to something over the page (the shell's search while it has the focus):
    // leaving full screen then waits for the next Escape, so neither shortcut hides the other.
    property bool escapeTakenAbove: false
    readonly property TrackDetailViewModel model: viewModel

    TrackDetailViewModel {
        id: viewModel
        objectName: "trackPageModel"
        environment: page.environment
        trackId: page.trackId
    }

    onVisibleChanged: visible ? viewModel.startLoad() : viewModel.cancelLoad()
    Component.onCompleted: if (visible) viewModel.startLoad()
    Connections {
        target: viewModel
        function onTrackIdChanged() {
            if (page.visible)
                viewModel.startLoad()
        }
        // The keyboard focus goes into the full-screen player and comes back to the stage, with
        // the focus ring where the keyboard brought it.
        function onIsPlayerFullscreenChanged() {
            const from = page.Window.activeFocusItem as T.Control
            const reason = from && from.visualFocus ? Qt.TabFocusReason : Qt.OtherFocusReason
            // Once the bindings that follow the switch (what is enabled) have run.
            focusMove.reason = reason
            focusMove.restart()
        }
    }

    Timer {
        id: focusMove
        property int reason: Qt.OtherFocusReason
        interval: 0
        onTriggered: {
            if (viewModel.isPlayerFullscreen)
                fullscreenPlayer.focusPlayButton(reason)
            else if (content.visible)
                playerCard.focusPlayButton(reason)
        }
    }

    Rectangle {
        anchors.fill: parent
        color: KestroTokens.background
    }

    KestroLoadingView {
        objectName: "loading"
        anchors.fill: parent
        visible: viewModel.contentState === TrackDetailViewModel.Loading
    }

    Item {
        objectName: "errorState"
        anchors.fill: parent
        visible: viewModel.contentState === TrackDetailViewModel.Error

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            spacing: 4

            KestroEmptyState {
                objectName: "errorMessage"
                width: parent.width
                title: "エラー"
                systemImage: "exclamationmark.triangle"
                message: viewModel.errorMessage
            }
            KestroSecondaryButton {
                objectName: "retryButton"
                anchors.horizontalCenter: parent.horizontalCenter
                title: "再読み込み"
                iconName: "arrow.clockwise"
                onClicked: viewModel.startLoad()
            }
        }
    }

    Item {
        id: content
        objectName: "trackPage"
        anchors.fill: parent
        visible: viewModel.contentState === TrackDetailViewModel.Page

        // The controls show when the player comes on screen.
        onVisibleChanged: if (visible) viewModel.stage.revealChrome()

        Flickable {
            id: mainColumn
            objectName: "mainColumn"
            // Under the full-screen player nothing here takes the keyboard.
            enabled: !viewModel.isPlayerFullscreen
            width: parent.width - side.width - 1
            height: parent.height
            contentWidth: width
            contentHeight: column.implicitHeight + 30
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Column {
                id: column
                x: KestroTokens.pageMargin
                y: 15
                width: mainColumn.width - 2 * KestroTokens.pageMargin
                spacing: 18

                // A caption only: going back is the shell's.
                Row {
                    spacing: 6
                    KestroIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron.left"
                        size: 10
                        color: KestroTokens.textMuted
                    }
                    KestroText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "ホームに戻る"
                        size: 12
                        weight: Font.Medium
                        color: KestroTokens.textMuted
                    }
                }

                PlayerCard {
                    id: playerCard
                    objectName: "playerCard"
                    width: column.width
                    isPlaying: viewModel.stage.isPlaying
                    showsComments: viewModel.stage.isCurrent && viewModel.danmakuOn
                    comments: viewModel.danmaku ? viewModel.danmaku.comments : null
                    position: viewModel.stage.position
                    duration: viewModel.stage.duration
                    chromeVisible: viewModel.stage.chromeVisible
                    playCountText: viewModel.playCountText
                    hasBuzzWindow: viewModel.stage.hasBuzzWindow
                    onActivity: viewModel.stage.revealChrome()
                    onPlayClicked: viewModel.pressPlay()
                    onFullscreenClicked: viewModel.enterFullscreen()
                    onSeek: seconds => viewModel.seekFromHeatmap(seconds)
                    onBuzzClicked: viewModel.listenToBuzz()
                }

                DanmakuCard {
                    objectName: "danmakuCard"
                    width: column.width
                    draft: viewModel.danmaku ? viewModel.danmaku.draft : ""
                    isPosting: viewModel.danmaku ? viewModel.danmaku.isPosting : false
                    danmakuOn: viewModel.danmakuOn
                    commentsOpen: viewModel.commentsOpen
                    comments: viewModel.danmaku ? viewModel.danmaku.comments : null
                    onDraftEdited: text => {
                        if (viewModel.danmaku)
                            viewModel.danmaku.draft = text
                    }
                    onPost: viewModel.postComment()
                    onPostEmoji: emoji => viewModel.postEmoji(emoji)
                    onDanmakuToggled: viewModel.danmakuOn = !viewModel.danmakuOn
                    onCommentsToggled: viewModel.commentsOpen = !viewModel.commentsOpen
                }

                Item {
                    id: detailsRow
                    objectName: "detailsRow"
                    // Beside the details while they keep room for the title block and the form;
                    // on a narrow page the up-next list goes under them.
                    readonly property bool sideBySide: width - 240 - 22 >= 420

                    width: column.width
                    height: sideBySide ? Math.max(details.implicitHeight, upNext.implicitHeight)
                                       : details.implicitHeight + 18 + upNext.implicitHeight

                    Column {
                        id: details
                        width: detailsRow.sideBySide ? parent.width - upNext.width - 22 : parent.width
                        spacing: 18

                        TrackTitleBlock {
                            objectName: "titleBlock"
                            width: details.width
                            title: viewModel.title
                            creationOrigin: viewModel.creationOrigin
                            creatorLine: viewModel.creatorLine
                            art: viewModel.art
                            ratingStars: viewModel.ratingStars
                            ratingText: viewModel.ratingText
                            reviewCount: viewModel.reviews.count
                            showsFollowButton: viewModel.showsFollowButton
                            // The app-wide follow set: a follow on any screen shows here at once.
                            isFollowing: viewModel.follow.isFollowed(viewModel.creatorId,
                                                                     viewModel.follow.revision)
                            isLiked: viewModel.isLiked
                            isLikeBusy: viewModel.isLikeBusy
                            likeHelpText: viewModel.likeHelpText
                            likeCountText: viewModel.likeCountText
                            onFollowClicked: viewModel.follow.toggle(viewModel.creatorId)
                            onLikeClicked: viewModel.toggleLike()
                        }

                        ReviewComposer {
                            objectName: "reviewComposer"
                            width: details.width
                            rating: viewModel.reviewDraft.rating
                            body: viewModel.reviewDraft.body
                            counterText: viewModel.reviewDraft.counterText
                            canSubmit: viewModel.reviewDraft.canSubmit
                            actionError: viewModel.actionError
                            onRatingChosen: rating => viewModel.reviewDraft.rating = rating
                            onBodyEdited: text => viewModel.reviewDraft.body = text
                            onSubmit: viewModel.submitReview()
                        }

                        ReviewList {
                            objectName: "reviewList"
                            width: details.width
                            reviews: viewModel.reviews
                        }
                    }

                    UpNextList {
                        id: upNext
                        objectName: "upNext"
                        x: detailsRow.sideBySide ? parent.width - width : 0
                        y: detailsRow.sideBySide ? 0 : details.implicitHeight + 18
                        width: detailsRow.sideBySide ? 240 : parent.width
                        rows: viewModel.upNext
                        onPlay: index => viewModel.playUpNext(index)
                    }
                }
            }
        }

        Rectangle {
            objectName: "sideDivider"
            x: mainColumn.width
            width: 1
            height: parent.height
            color: Qt.rgba(1, 1, 1, 0.06)
        }

        LyricsPanel {
            id: side
            objectName: "lyricsPanel"
            anchors.right: parent.right
            width: TrackPageFormat.sideColumnWidth(page.width)
            height: parent.height
        }

        FullscreenPlayer {
            id: fullscreenPlayer
            objectName: "fullscreenPlayer"
            anchors.fill: parent
            z: 50
            opacity: viewModel.isPlayerFullscreen ? 1 : 0
            visible: opacity > 0
            title: viewModel.title
            creatorName: viewModel.creatorName
            isPlaying: viewModel.stage.isPlaying
            showsComments: viewModel.stage.isCurrent && viewModel.danmakuOn
            comments: viewModel.danmaku ? viewModel.danmaku.comments : null
            position: viewModel.stage.position
            duration: viewModel.stage.duration
            chromeVisible: viewModel.stage.chromeVisible
            escapeEnabled: !page.escapeTakenAbove
            onActivity: viewModel.stage.revealChrome()
            onPlayClicked: viewModel.pressPlay()
            onSeek: seconds => viewModel.seekFromFullscreen(seconds)
            onExitClicked: viewModel.exitFullscreen()
            onVisibleChanged: if (visible) viewModel.stage.revealChrome()

            Behavior on opacity {
                NumberAnimation { duration: 200; easing.type: Easing.OutQuad }
            }
        }
    }
}
