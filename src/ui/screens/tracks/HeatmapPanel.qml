import QtQuick
import Kestro.Design
import Kestro.Tracks

// The panel under a player's stage: the comment-density seek bar and, while the comments have a
// busiest stretch, the button that plays it. Rows declared inside the panel follow them, 10 apart.
Rectangle {
    id: panel

    property real duration: 0
    property real position: 0
    property DanmakuCommentListModel comments: null
    property bool hasBuzzWindow: false
    default property alias rows: column.data

    signal seek(real seconds)
    signal buzzClicked()

    implicitHeight: column.implicitHeight + 22
    color: KestroTokens.surface
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.08)

    Column {
        id: column
        x: 16
        y: 12
        width: panel.width - 32
        spacing: 10

        KestroHeatmapSeekBar {
            objectName: "heatmap"
            width: column.width
            durationSeconds: panel.duration
            currentTime: panel.position
            atSeconds: panel.comments ? panel.comments.atSeconds : []
            barHeight: 36
            onSeek: seconds => panel.seek(seconds)
        }

        BuzzButton {
            objectName: "buzzButton"
            visible: panel.hasBuzzWindow
            onClicked: panel.buzzClicked()
        }
    }
}
