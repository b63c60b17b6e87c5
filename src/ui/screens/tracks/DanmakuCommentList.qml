import QtQuick
import QtQml.Models
import Kestro.Design
import Kestro.Tracks

// The opened list of a page's comments: the first 40 in the order the page keeps them, each with
// its time, author and text. Rows have no action. A track page keeps them by time and rounds the
// times to the nearest second; the Apple Music song page (`songPageForm`) keeps them as loaded
// with its own posts after them, cuts the times to whole seconds, sits on the surface colour and
// says so when there are none.
Rectangle {
    id: list

    property DanmakuCommentListModel comments: null
    property bool songPageForm: false
    readonly property int shownLimit: 40

    implicitHeight: column.implicitHeight + 24
    radius: songPageForm ? 10 : 16
    color: songPageForm ? KestroTokens.surface : KestroTokens.alpha(KestroTokens.background, 0.8)
    border.width: songPageForm ? 0 : 1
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

        KestroText {
            objectName: "noComments"
            visible: list.songPageForm && (!list.comments || list.comments.count === 0)
            text: "まだ弾幕はありません"
            size: 12
            weight: Font.Medium
            color: KestroTokens.textMuted
        }

        // Only the first comments are built: the rest join the "leading" group (and get a row)
        // only when the ones before them go.
        Repeater {
            model: DelegateModel {
                id: leading
                model: list.comments
                filterOnGroup: "leading"
                groups: DelegateModelGroup {
                    id: leadingGroup
                    name: "leading"
                }
                items.onChanged: leading.regroup()
                Component.onCompleted: leading.regroup()

                function regroup() {
                    const shown = Math.min(items.count, list.shownLimit)
                    if (items.count > shown)
                        items.removeGroups(shown, items.count - shown, "leading")
                    if (shown > 0)
                        items.addGroups(0, shown, "leading")
                }

                delegate: Row {
                    id: row
                    required property int index
                    required property double atSeconds
                    required property string authorName
                    required property string body

                    objectName: "commentRow" + index
                    width: column.width
                    spacing: 8

                    KestroText {
                        objectName: "commentTime"
                        width: 36
                        horizontalAlignment: Text.AlignRight
                        mono: true
                        text: list.songPageForm ? KestroFormat.durationText(row.atSeconds)
                                                : TrackPageFormat.commentTimeLabel(row.atSeconds)
                        size: 10
                        weight: Font.Medium
                        color: KestroTokens.textFaint
                    }
                    Column {
                        width: row.width - 44
                        spacing: 2
                        KestroText {
                            objectName: "commentAuthor"
                            width: parent.width
                            text: row.authorName
                            size: 11
                            weight: list.songPageForm ? Font.Bold : Font.DemiBold
                            color: list.songPageForm ? KestroTokens.textMuted : KestroTokens.textSecondary
                        }
                        KestroText {
                            objectName: "commentBody"
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: row.body
                            size: list.songPageForm ? 12 : 12.5
                            weight: Font.Medium
                        }
                    }
                }
            }
        }
    }
}
