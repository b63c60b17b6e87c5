import QtQuick
import Kestro.Design
import Kestro.Tracks

// The opened list of a track's comments: the earliest 40 by time, each with its time, author and
// text. Rows have no action.
Rectangle {
    id: list

    property DanmakuCommentListModel comments: null
    readonly property int shownLimit: 40

    implicitHeight: column.implicitHeight + 24
    radius: 16
    color: KestroTokens.alpha(KestroTokens.background, 0.8)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.08)

    Column {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 8

        KestroText {
            text: "弾幕コメント"
            size: 12
            weight: Font.Bold
            color: KestroTokens.textSecondary
        }

        Repeater {
            model: list.comments
            delegate: Row {
                id: row
                required property int index
                required property double atSeconds
                required property string authorName
                required property string body

                objectName: "commentRow" + index
                // The list keeps the comments in time order, so these are the earliest.
                visible: index < list.shownLimit
                width: column.width
                spacing: 8

                KestroText {
                    objectName: "commentTime"
                    width: 36
                    horizontalAlignment: Text.AlignRight
                    mono: true
                    text: TrackPageFormat.commentTimeLabel(row.atSeconds)
                    size: 10
                    weight: Font.Medium
                    color: KestroTokens.textFaint
                }
                Column {
                    width: row.width - 44
                    spacing: 2
                    KestroText {
                        width: parent.width
                        text: row.authorName
                        size: 11
                        weight: Font.DemiBold
                        color: KestroTokens.textSecondary
                    }
                    KestroText {
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: row.body
                        size: 12.5
                        weight: Font.Medium
                    }
                }
            }
        }
    }
}
