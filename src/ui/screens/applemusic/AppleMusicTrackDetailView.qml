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
ScreenPage {
    id: page
    objectName: "appleMusicTrackDetailView"

    required property AppEnvironment environment
    required property string catalogId
    readonly property AppleMusicTrackDetailViewModel model: pageModel

    signal openAppleMusic(string catalogId)
    signal openTrack(real trackId)

    viewModel: pageModel
    // A load that ended with no song and no failure (cancelled) leaves the page blank.
    emptySymbol: ""

    AppleMusicTrackDetailViewModel {
        id: pageModel
        objectName: "appleMusicTrackDetailViewModel"
        environment: page.environment
        catalogId: page.catalogId
        onAddSongChanged: if (pageModel.hasAddSong) addSheet.present(pageModel.addSong)
        // The line sits under everything else; without this it could appear far below the
        // button that was pressed, and the tap would seem to do nothing.
        onActionErrorShown: {
            column.forceLayout()
            KestroScrolling.reveal(actionErrorLine, 12)
        }
    }

    Rectangle {
        anchors.fill: parent
        color: KestroTokens.background
    }

    Flickable {
        id: scroller
        objectName: "songPage"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 30
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        // The controls show when the player comes on screen.
        onVisibleChanged: if (visible) pageModel.stage.revealChrome()

        Column {
            id: column
            x: KestroTokens.pageMargin
            y: 15
            width: scroller.width - 2 * KestroTokens.pageMargin
            spacing: 18

            AmSongPlayerCard {
                objectName: "playerCard"
                width: column.width
                isPlaying: pageModel.stage.isPlaying
                showsComments: pageModel.stage.isCurrent && pageModel.danmakuOn
                comments: pageModel.danmaku
                position: pageModel.stage.position
                duration: pageModel.stage.duration
                chromeVisible: pageModel.stage.chromeVisible
                hasBuzzWindow: pageModel.stage.hasBuzzWindow
                showsPreviewBanner: pageModel.showsPreviewBanner
                previewBanner: pageModel.previewBanner
                authorizing: pageModel.authorizing
                onStageTapped: pageModel.stage.revealChrome()
                onPlayClicked: pageModel.pressStagePlay()
                onSeek: seconds => pageModel.seekFromHeatmap(seconds)
                onBuzzClicked: pageModel.listenToBuzz()
                onConnectClicked: pageModel.connectAndPlayFull()
                onSubscribeClicked: pageModel.openSubscribePage()
            }

            DanmakuCard {
                objectName: "danmakuCard"
                width: column.width
                draft: pageModel.danmakuBody
                danmakuOn: pageModel.danmakuOn
                commentsOpen: pageModel.commentsOpen
                comments: pageModel.danmaku
                canPost: pageModel.canPostDanmaku
                songPageList: true
                postingGate: AmPostingGate {
                    isAuthorized: pageModel.isAuthorized
                    authorizing: pageModel.authorizing
                    onConnectClicked: pageModel.connectAppleMusic()
                    onSubscribeClicked: pageModel.openSubscribePage()
                }
                onDraftEdited: text => pageModel.danmakuBody = text
                onPost: pageModel.postDraft()
                onPostEmoji: emoji => pageModel.postDanmaku(emoji)
                onDanmakuToggled: pageModel.danmakuOn = !pageModel.danmakuOn
                onCommentsToggled: pageModel.commentsOpen = !pageModel.commentsOpen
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
                        title: pageModel.song.title
                        artistName: pageModel.song.artistName
                        albumName: pageModel.song.albumName
                        art: pageModel.song.art
                        hasRating: pageModel.hasRating
                        ratingStars: pageModel.ratingStars
                        ratingText: pageModel.ratingText
                        reviewCountText: pageModel.reviewCountText
                        isPlayingHere: pageModel.stage.isPlaying
                        onPlayClicked: pageModel.pressHeaderPlay()
                        onAddToPlaylistClicked: pageModel.requestAddToPlaylist()
                    }

                    AmReviewEditor {
                        objectName: "reviewEditor"
                        width: details.width
                        rating: pageModel.reviewDraft.rating
                        body: pageModel.reviewDraft.body
                        counterText: pageModel.reviewDraft.counterText
                        tooLong: pageModel.reviewDraft.tooLong
                        isUpdating: pageModel.isUpdatingReview
                        canDelete: pageModel.canDeleteReview
                        canSubmit: pageModel.reviewDraft.canSubmit
                        onRatingChosen: rating => pageModel.reviewDraft.rating = rating
                        onBodyEdited: text => pageModel.reviewDraft.body = text
                        onSubmit: pageModel.submitReview()
                        onDeleteClicked: pageModel.deleteMyReview()
                        onVisibleChanged: if (visible) pageModel.prefillFromMyReview()
                    }

                    AmReviewList {
                        objectName: "reviewList"
                        width: details.width
                        reviews: pageModel.reviews
                        onEditClicked: reviewId => pageModel.startEditing(reviewId)
                    }
                }

                AmUpNextList {
                    id: upNext
                    objectName: "upNext"
                    x: parent.width - width
                    width: 240
                    player: page.environment.playerViewModel
                    items: pageModel.upNext
                    onOpenSong: catalogId => page.openAppleMusic(catalogId)
                    onOpenTrack: trackId => page.openTrack(trackId)
                    onPlayTrack: index => pageModel.playUpNextTrack(index)
                }
            }

            KestroText {
                id: actionErrorLine
                objectName: "actionError"
                visible: pageModel.actionError.length > 0
                width: column.width
                wrapMode: Text.Wrap
                text: pageModel.actionError
                size: 12
                weight: Font.Medium
                color: KestroTokens.pink
            }
        }
    }

    AddAmToPlaylistHost {
        id: addSheet
        environment: page.environment
        onClosed: pageModel.clearAddSong()
    }
}
