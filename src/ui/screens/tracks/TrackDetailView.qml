import QtQuick
import QtQuick.Templates as T
import Kestro.App
import Kestro.Design
import Kestro.Screens
import Kestro.Tracks

// The page of one of the service's own tracks: the player with its flying comments and the
// comment-density seek bar, the danmaku controls, the title block with the rating, follow and
// like controls, the review form and list, the tracks to hear next, and the lyrics column; on
// demand the player fills the page. Loads each time it comes on display; never navigates. What it
// shows follows the track's own read: a track that cannot be read shows its error as soon as that
// read ends, while the comments, reviews and the rest are still being read.
ScreenPage {
    id: page
    objectName: "trackDetailView"

    required property AppEnvironment environment
    required property real trackId
    // Escape belongs to something over the page (the shell's search while it has the focus):
    // leaving full screen then waits for the next Escape, so neither shortcut hides the other.
    property bool escapeTakenAbove: false
    // Escape is the page's own while its player fills it (it leaves full screen), so the shell
    // leaves the key to it then.
    readonly property bool holdsEscape: pageModel.isPlayerFullscreen
    readonly property TrackDetailViewModel model: pageModel

    // The spinner while the track is read, then its failure, or the page; a read that
    // ended with neither (cancelled) leaves the page blank.
    viewModel: pageModel
    emptySymbol: ""

    TrackDetailViewModel {
        id: pageModel
        objectName: "trackPageModel"
        environment: page.environment
        trackId: page.trackId
    }

    Connections {
        target: pageModel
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
            if (pageModel.isPlayerFullscreen)
                fullscreenPlayer.focusPlayButton(reason)
            else if (content.visible)
                playerCard.focusPlayButton(reason)
        }
    }

    Rectangle {
        anchors.fill: parent
        color: KestroTokens.background
    }

    Item {
        id: content
        objectName: "trackPage"
        anchors.fill: parent

        // The controls show when the player comes on screen.
        onVisibleChanged: if (visible) pageModel.stage.revealChrome()

        Flickable {
            id: mainColumn
            objectName: "mainColumn"
            // Under the full-screen player nothing here takes the keyboard.
            enabled: !pageModel.isPlayerFullscreen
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
                    isPlaying: pageModel.stage.isPlaying
                    showsComments: pageModel.stage.isCurrent && pageModel.danmakuOn
                    comments: pageModel.danmaku ? pageModel.danmaku.comments : null
                    position: pageModel.stage.position
                    duration: pageModel.stage.duration
                    chromeVisible: pageModel.stage.chromeVisible
                    playCountText: pageModel.playCountText
                    hasBuzzWindow: pageModel.stage.hasBuzzWindow
                    onActivity: pageModel.stage.revealChrome()
                    onPlayClicked: pageModel.pressPlay()
                    onFullscreenClicked: pageModel.enterFullscreen()
                    onSeek: seconds => pageModel.seekFromHeatmap(seconds)
                    onBuzzClicked: pageModel.listenToBuzz()
                }

                DanmakuCard {
                    objectName: "danmakuCard"
                    width: column.width
                    draft: pageModel.danmaku ? pageModel.danmaku.draft : ""
                    isPosting: pageModel.danmaku ? pageModel.danmaku.isPosting : false
                    danmakuOn: pageModel.danmakuOn
                    commentsOpen: pageModel.commentsOpen
                    comments: pageModel.danmaku ? pageModel.danmaku.comments : null
                    onDraftEdited: text => {
                        if (pageModel.danmaku)
                            pageModel.danmaku.draft = text
                    }
                    onPost: pageModel.postComment()
                    onPostEmoji: emoji => pageModel.postEmoji(emoji)
                    onDanmakuToggled: pageModel.danmakuOn = !pageModel.danmakuOn
                    onCommentsToggled: pageModel.commentsOpen = !pageModel.commentsOpen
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
                            title: pageModel.title
                            creationOrigin: pageModel.creationOrigin
                            creatorLine: pageModel.creatorLine
                            art: pageModel.art
                            ratingStars: pageModel.ratingStars
                            ratingText: pageModel.ratingText
                            reviewCount: pageModel.reviews.count
                            showsFollowButton: pageModel.showsFollowButton
                            // The app-wide follow set: a follow on any screen shows here at once.
                            isFollowing: pageModel.follow.isFollowed(pageModel.creatorId,
                                                                     pageModel.follow.revision)
                            isLiked: pageModel.isLiked
                            isLikeBusy: pageModel.isLikeBusy
                            likeHelpText: pageModel.likeHelpText
                            likeCountText: pageModel.likeCountText
                            onFollowClicked: pageModel.follow.toggle(pageModel.creatorId)
                            onLikeClicked: pageModel.toggleLike()
                        }

                        ReviewComposer {
                            objectName: "reviewComposer"
                            width: details.width
                            rating: pageModel.reviewDraft.rating
                            body: pageModel.reviewDraft.body
                            counterText: pageModel.reviewDraft.counterText
                            canSubmit: pageModel.reviewDraft.canSubmit
                            actionError: pageModel.actionError
                            onRatingChosen: rating => pageModel.reviewDraft.rating = rating
                            onBodyEdited: text => pageModel.reviewDraft.body = text
                            onSubmit: pageModel.submitReview()
                        }

                        ReviewList {
                            objectName: "reviewList"
                            width: details.width
                            reviews: pageModel.reviews
                        }
                    }

                    UpNextList {
                        id: upNext
                        objectName: "upNext"
                        x: detailsRow.sideBySide ? parent.width - width : 0
                        y: detailsRow.sideBySide ? 0 : details.implicitHeight + 18
                        width: detailsRow.sideBySide ? 240 : parent.width
                        rows: pageModel.upNext
                        onPlay: index => pageModel.playUpNext(index)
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
            opacity: pageModel.isPlayerFullscreen ? 1 : 0
            visible: opacity > 0
            title: pageModel.title
            creatorName: pageModel.creatorName
            isPlaying: pageModel.stage.isPlaying
            showsComments: pageModel.stage.isCurrent && pageModel.danmakuOn
            comments: pageModel.danmaku ? pageModel.danmaku.comments : null
            position: pageModel.stage.position
            duration: pageModel.stage.duration
            chromeVisible: pageModel.stage.chromeVisible
            // Only while full screen is on, not while it fades out: the shell takes Escape again
            // the moment the page gives it up.
            escapeEnabled: page.holdsEscape && !page.escapeTakenAbove
            onActivity: pageModel.stage.revealChrome()
            onPlayClicked: pageModel.pressPlay()
            onSeek: seconds => pageModel.seekFromFullscreen(seconds)
            onExitClicked: pageModel.exitFullscreen()
            onVisibleChanged: if (visible) pageModel.stage.revealChrome()

            Behavior on opacity {
                NumberAnimation { duration: 200; easing.type: Easing.OutQuad }
            }
        }
    }
}
