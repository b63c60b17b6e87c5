import QtQuick
import Kestro.Tracks
import Kestro.AppleMusic

// The player at the top of the song page: the stage (32:15) with the flying comments and the big
// play button, the Apple Music badge in its corner, and under it the comment-density seek bar,
// "バズを聴く" while the comments have a busiest stretch, and the preview banner while only a
// preview plays. The controls over the stage hide while the song plays; a tap brings them back.
Column {
    id: card

    property bool isPlaying: false
    property bool showsComments: false
    property DanmakuCommentListModel comments: null
    property real position: 0
    property real duration: 0
    property bool chromeVisible: true
    property bool hasBuzzWindow: false
    property bool showsPreviewBanner: false
    property int previewBanner: AppleMusicTrackDetailViewModel.Connect
    property bool authorizing: false

    signal stageTapped()
    signal playClicked()
    signal seek(real seconds)
    signal buzzClicked()
    signal connectClicked()
    signal subscribeClicked()

    PlayerStage {
        id: stage
        objectName: "stage"
        width: card.width
        height: Math.round(card.width * 15 / 32)
        isPlaying: card.isPlaying
        showsComments: card.showsComments
        comments: card.comments
        position: card.position
        chromeVisible: card.chromeVisible
        revealsOnHover: false
        onActivity: card.stageTapped()
        onPlayClicked: card.playClicked()

        // The badge comes and goes with the controls, without fading.
        AppleMusicBadge {
            objectName: "stageBadge"
            x: 16
            y: 16
            z: 2
            opacity: card.chromeVisible ? 1 : 0
        }
    }

    HeatmapPanel {
        objectName: "seekPanel"
        width: card.width
        duration: card.duration
        position: card.position
        comments: card.comments
        hasBuzzWindow: card.hasBuzzWindow
        onSeek: seconds => card.seek(seconds)
        onBuzzClicked: card.buzzClicked()

        AmPreviewBanner {
            objectName: "previewBanner"
            visible: card.showsPreviewBanner
            variant: card.previewBanner
            authorizing: card.authorizing
            onConnectClicked: card.connectClicked()
            onSubscribeClicked: card.subscribeClicked()
        }
    }
}
