import QtQuick
import Kestro.Design
import Kestro.Tracks

// The player at the top of a track page: the stage (32:15) with the big play button, the play
// count and the full-screen button over it, and under it the comment-density seek bar with the
// button that plays the busiest stretch of comments.
Column {
    id: card

    property bool isPlaying: false
    property bool showsComments: false
    property DanmakuCommentListModel comments: null
    property real position: 0
    property real duration: 0
    property bool chromeVisible: true
    property string playCountText: ""
    property bool hasBuzzWindow: false

    signal activity()
    signal playClicked()
    signal fullscreenClicked()
    signal seek(real seconds)
    signal buzzClicked()

    function focusPlayButton(reason: int) {
        stage.focusPlayButton(reason)
    }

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
        // The controls come back at once; only their hiding fades.
        fadesIn: false
        onActivity: card.activity()
        onPlayClicked: card.playClicked()

        controls: Component {
            Item {
                Row {
                    objectName: "infoRow"
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: 16
                    spacing: 8

                    Rectangle {
                        objectName: "playCountPill"
                        anchors.verticalCenter: parent.verticalCenter
                        width: playCount.implicitWidth + 24
                        height: playCount.implicitHeight + 12
                        radius: height / 2
                        color: Qt.rgba(0, 0, 0, 0.55)

                        KestroText {
                            id: playCount
                            objectName: "playCount"
                            anchors.centerIn: parent
                            text: card.playCountText + " 回再生"
                            size: 12.5
                            weight: Font.DemiBold
                            color: KestroTokens.textSecondary
                        }
                    }

                    StageRoundButton {
                        objectName: "fullscreenButton"
                        anchors.verticalCenter: parent.verticalCenter
                        diameter: 32
                        iconName: "arrow.up.left.and.arrow.down.right"
                        iconSize: 12
                        fill: Qt.rgba(0, 0, 0, 0.55)
                        help: "全画面"
                        onClicked: card.fullscreenClicked()
                    }
                }
            }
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
    }
}
