import QtQuick
import Kestro.Design

// A song's reviews, newest first: the author's colour, name and stars, the text (selectable), and
// "編集" on the signed-in user's own review.
Column {
    id: list

    property RowListModel reviews: null

    signal editClicked(real reviewId)

    spacing: 10

    KestroText {
        text: "レビュー一覧"
        size: 15
        weight: Font.Bold
    }

    KestroText {
        objectName: "noReviews"
        visible: !list.reviews || list.reviews.count === 0
        text: "まだレビューはありません"
        size: 12
        weight: Font.Medium
        color: KestroTokens.textMuted
    }

    Repeater {
        model: list.reviews
        delegate: Item {
            id: row
            required property int index
            required property real reviewId
            required property string authorName
            required property string starsText
            required property string body
            required property string authorColor
            required property bool isMine

            objectName: "reviewRow" + index
            width: list.width
            height: Math.max(28, content.implicitHeight) + 8

            KestroArtView {
                id: avatar
                y: 4
                width: 28
                height: 28
                art: row.authorColor
                isCircle: true
            }

            Column {
                id: content
                anchors.left: avatar.right
                anchors.leftMargin: 10
                anchors.right: parent.right
                y: 4
                spacing: 4

                Item {
                    width: parent.width
                    height: Math.max(author.implicitHeight, edit.visible ? edit.implicitHeight : 0)

                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - (edit.visible ? edit.width + 8 : 0)
                        spacing: 6

                        KestroText {
                            id: author
                            objectName: "author"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, parent.width - stars.width - parent.spacing)
                            maximumLineCount: 1
                            text: row.authorName
                            size: 12
                            weight: Font.Bold
                        }
                        KestroText {
                            id: stars
                            objectName: "stars"
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.starsText
                            size: 11
                            weight: Font.Medium
                            color: KestroTokens.accent
                        }
                    }
                    KestroButtonBase {
                        id: edit
                        objectName: "editButton"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.isMine
                        text: "編集"
                        padding: 0
                        implicitWidth: implicitContentWidth
                        implicitHeight: implicitContentHeight
                        focusRingRadius: 4
                        onClicked: list.editClicked(row.reviewId)
                        contentItem: KestroText {
                            text: edit.text
                            size: 11
                            weight: Font.Bold
                            color: KestroTokens.textMuted
                        }
                    }
                }

                TextEdit {
                    objectName: "body"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    text: row.body
                    color: KestroTokens.textSecondary
                    selectionColor: KestroTokens.alpha(KestroTokens.accent, 0.45)
                    selectedTextColor: KestroTokens.textPrimary
                    font.family: KestroTokens.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.Medium
                }
            }
        }
    }
}
