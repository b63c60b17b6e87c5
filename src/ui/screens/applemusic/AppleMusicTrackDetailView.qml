import QtQuick
import Kestro.App
import Kestro.Design
import Kestro.Screens
import Kestro.Tracks
import Kestro.AppleMusic

// The page of one Apple Music song: the player with its flying comments and the comment-density
// seek bar, the danmaku card, then the song's header with the review editor and the reviews beside
// the songs to hear next, and the line of the last failed action. Loads each time it comes on
// display (and again for another catalog id); never navigates.
Item {
    id: page
    objectName: "appleMusicTrackDetailView"

    required property AppEnvironment environment
    required property string catalogId
    readonly property AppleMusicTrackDetailViewModel model: viewModel

    signal openAppleMusic(string catalogId)
    signal openTrack(real trackId)

    AppleMusicTrackDetailViewModel {
        id: viewModel
        objectName: "appleMusicTrackDetailViewModel"
        environment: page.environment
        catalogId: page.catalogId
    }

    onVisibleChanged: visible ? viewModel.startLoad() : viewModel.cancelLoad()
    Component.onCompleted: if (visible) viewModel.startLoad()

    Connections {
        target: viewModel
        // A load still running was replaced by the model itself.
        function onCatalogIdChanged() {
            if (page.visible && !viewModel.isLoading)
                viewModel.startLoad()
        }
        function onAddSongChanged() {
            if (viewModel.hasAddSong)
                addSheet.present(viewModel.addSong)
        }
    }

    Rectangle {
        anchors.fill: parent
        color: KestroTokens.background
    }

    KestroLoadingView {
        objectName: "loading"
        anchors.fill: parent
        visible: viewModel.state === ScreenViewModel.Loading
    }

    KestroErrorState {
        objectName: "errorView"
        anchors.fill: parent
        visible: viewModel.state === ScreenViewModel.Error
        message: viewModel.errorMessage
        onRetry: viewModel.startLoad()
    }

    Flickable {
        id: scroller
        objectName: "songPage"
        anchors.fill: parent
        visible: viewModel.state === ScreenViewModel.Content
        contentWidth: width
        contentHeight: column.implicitHeight + 30
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        // The controls show when the player comes on screen.
        onVisibleChanged: if (visible) viewModel.stage.revealChrome()

        Column {
            id: column
            x: KestroTokens.pageMargin
            y: 15
            width: scroller.width - 2 * KestroTokens.pageMargin
            spacing: 18

            AmSongPlayerCard {
                objectName: "playerCard"
                width: column.width
                isPlaying: viewModel.stage.isPlaying
                showsComments: viewModel.stage.isCurrent && viewModel.danmakuOn
                comments: viewModel.danmaku
                position: viewModel.stage.position
                duration: viewModel.stage.duration
                chromeVisible: viewModel.stage.chromeVisible
                hasBuzzWindow: viewModel.stage.hasBuzzWindow
                showsPreviewBanner: viewModel.showsPreviewBanner
                previewBanner: viewModel.previewBanner
                authorizing: viewModel.authorizing
                onStageTapped: viewModel.stage.revealChrome()
                onPlayClicked: viewModel.pressStagePlay()
                onSeek: seconds => viewModel.seekFromHeatmap(seconds)
                onBuzzClicked: viewModel.listenToBuzz()
                onConnectClicked: viewModel.connectAndPlayFull()
                onSubscribeClicked: viewModel.openSubscribePage()
            }

            DanmakuCard {
                objectName: "danmakuCard"
                width: column.width
                draft: viewModel.danmakuBody
                danmakuOn: viewModel.danmakuOn
                commentsOpen: viewModel.commentsOpen
                comments: viewModel.danmaku
                canPost: viewModel.canPostDanmaku
                songPageList: true
                postingGate: AmPostingGate {
                    isAuthorized: viewModel.isAuthorized
                    authorizing: viewModel.authorizing
                    onConnectClicked: viewModel.connectAppleMusic()
                    onSubscribeClicked: viewModel.openSubscribePage()
                }
                onDraftEdited: text => viewModel.danmakuBody = text
                onPost: viewModel.postDraft()
                onPostEmoji: emoji => viewModel.postDanmaku(emoji)
                onDanmakuToggled: viewModel.danmakuOn = !viewModel.danmakuOn
                onCommentsToggled: viewModel.commentsOpen = !viewModel.commentsOpen
            }

            Item {
                id: columns
                objectName: "detailColumns"
                width: column.width
                height: Math.max(details.implicitHeight, upNext.implicitHeight)

                Column {
                    id: details
                    width: parent.width - upNext.width - 22
                    spacing: 18

                    AmSongHeader {
                        objectName: "songHeader"
                        width: details.width
                        title: viewModel.song.title
                        artistName: viewModel.song.artistName
                        albumName: viewModel.song.albumName
                        art: viewModel.song.art
                        hasRating: viewModel.hasRating
                        ratingStars: viewModel.ratingStars
                        ratingText: viewModel.ratingText
                        reviewCountText: viewModel.reviewCountText
                        isPlayingHere: viewModel.stage.isPlaying
                        onPlayClicked: viewModel.pressHeaderPlay()
                        onAddToPlaylistClicked: viewModel.requestAddToPlaylist()
                    }

                    AmReviewEditor {
                        objectName: "reviewEditor"
                        width: details.width
                        rating: viewModel.reviewDraft.rating
                        body: viewModel.reviewDraft.body
                        counterText: viewModel.reviewDraft.counterText
                        tooLong: viewModel.reviewDraft.tooLong
                        isUpdating: viewModel.isUpdatingReview
                        canDelete: viewModel.canDeleteReview
                        canSubmit: viewModel.reviewDraft.canSubmit
                        onRatingChosen: rating => viewModel.reviewDraft.rating = rating
                        onBodyEdited: text => viewModel.reviewDraft.body = text
                        onSubmit: viewModel.submitReview()
                        onDeleteClicked: viewModel.deleteMyReview()
                        onVisibleChanged: if (visible) viewModel.prefillFromMyReview()
                    }

                    AmReviewList {
                        objectName: "reviewList"
                        width: details.width
                        reviews: viewModel.reviews
                        onEditClicked: reviewId => viewModel.startEditing(reviewId)
                    }
                }

                AmUpNextList {
                    id: upNext
                    objectName: "upNext"
                    x: parent.width - width
                    width: 240
                    player: page.environment.playerViewModel
                    items: viewModel.upNext
                    onOpenSong: catalogId => page.openAppleMusic(catalogId)
                    onOpenTrack: trackId => page.openTrack(trackId)
                    onPlayTrack: index => viewModel.playUpNextTrack(index)
                }
            }

            KestroText {
                objectName: "actionError"
                visible: viewModel.actionError.length > 0
                width: column.width
                wrapMode: Text.Wrap
                text: viewModel.actionError
                size: 12
                weight: Font.Medium
                color: KestroTokens.pink
            }
        }
    }

    AddAmToPlaylistHost {
        id: addSheet
        environment: page.environment
        onClosed: viewModel.clearAddSong()
    }
}
