import QtQuick
import Kestro.Design
import Kestro.Tracks

// The full-screen player over a track page: the same stage filling the page with a larger play
// button, a top bar with the title, the creator and the button that leaves full screen (also
// Escape), and the comment-density seek bar along the bottom. The top bar and the seek bar fade
// with the other controls.
Rectangle {
    id: player

    property string title: ""
    property string creatorName: ""
    property bool isPlaying: false
    property bool showsComments: false
    property DanmakuCommentListModel comments: null
    property real position: 0
    property real duration: 0
    property bool chromeVisible: true
    // Off while Escape belongs to something over the player.
    property bool escapeEnabled: true

    signal activity()
    signal playClicked()
    signal seek(real seconds)
    signal exitClicked()

    // The keyboard focus moves into the player when it opens.
    function focusPlayButton(reason: int) {
        fullscreenStage.focusPlayButton(reason)
    }

    color: Qt.rgba(10 / 255, 11 / 255, 14 / 255, 1)

    // Escape leaves full screen even while the controls are hidden.
    Shortcut {
        sequence: "Escape"
        enabled: player.visible && player.escapeEnabled
        onActivated: player.exitClicked()
    }

    PlayerStage {
        id: fullscreenStage
        objectName: "fullscreenStage"
        anchors.fill: parent
        isPlaying: player.isPlaying
        showsComments: player.showsComments
        comments: player.comments
        position: player.position
        chromeVisible: player.chromeVisible
        // The controls come back at once; only their hiding fades.
        fadesIn: false
        playButtonSize: 88
        playButtonIconSize: 28
        onActivity: player.activity()
        onPlayClicked: player.playClicked()

        controls: Component {
            Item {
                Item {
                    objectName: "fullscreenTopBar"
                    x: 28
                    y: 28
                    width: parent.width - 56
                    height: Math.max(titles.implicitHeight, exit.height)

                    Column {
                        id: titles
                        anchors.left: parent.left
                        anchors.right: exit.left
                        anchors.rightMargin: 16
                        spacing: 4

                        KestroText {
                            objectName: "fullscreenTitle"
                            width: parent.width
                            maximumLineCount: 1
                            text: player.title
                            size: 22
                            weight: Font.Black
                        }
                        KestroText {
                            objectName: "fullscreenCreator"
                            width: parent.width
                            maximumLineCount: 1
                            text: player.creatorName
                            size: 14
                            weight: Font.Medium
                            color: KestroTokens.textMuted
                        }
                    }

                    StageRoundButton {
                        id: exit
                        objectName: "exitFullscreenButton"
                        anchors.right: parent.right
                        anchors.top: parent.top
                        diameter: 36
                        iconName: "arrow.down.right.and.arrow.up.left"
                        iconSize: 13
                        fill: Qt.rgba(0, 0, 0, 0.5)
                        help: "全画面を終了"
                        onClicked: player.exitClicked()
                    }
                }

                KestroHeatmapSeekBar {
                    objectName: "fullscreenHeatmap"
                    x: 40
                    width: parent.width - 80
                    y: parent.height - height - 36
                    durationSeconds: player.duration
                    currentTime: player.position
                    atSeconds: player.comments ? player.comments.atSeconds : []
                    barHeight: 44
                    onSeek: seconds => player.seek(seconds)
                }
            }
        }
    }
}
