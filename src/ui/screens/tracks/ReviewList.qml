import QtQuick
import Kestro.Design
import Kestro.Tracks

// A track's reviews as fetched (newest first): a header with their number, then one card each
// with the author, the stars, the time label and the text. No empty-state text.
Column {
    id: list

    property ReviewListModel reviews: null

    spacing: 12

    Item {
        objectName: "reviewsHeader"
        width: heading.implicitWidth + 8 + count.implicitWidth
        height: heading.implicitHeight

        KestroText {
            id: heading
            text: "レビュー"
            size: 16
            weight: Font.Black
        }
        KestroText {
            id: count
            objectName: "reviewsCount"
            anchors.left: heading.right
            anchors.leftMargin: 8
            anchors.baseline: heading.baseline
            text: list.reviews ? String(list.reviews.count) : "0"
            size: 13
            weight: Font.Bold
            color: KestroTokens.textMuted
        }
    }

    Repeater {
        model: list.reviews
        delegate: Item {
            id: card
            required property int index
            required property string authorName
            required property int stars
            required property string body
            required property string createdAtLabel

            objectName: "reviewCard" + index
            width: list.width
            height: content.implicitHeight + 32

            KestroCardBackground {
                anchors.fill: parent
            }

            Column {
                id: content
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 8

                Item {
                    width: parent.width
                    height: 28

                    Rectangle {
                        id: avatar
                        width: 28
                        height: 28
                        radius: 14
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: KestroTokens.accent }
                            GradientStop { position: 1; color: KestroTokens.orange }
                        }
                        rotation: 45
                    }
                    Row {
                        anchors.left: avatar.right
                        anchors.leftMargin: 8
                        anchors.right: label.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8

                        KestroText {
                            objectName: "author"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, parent.width - stars.width - 8)
                            maximumLineCount: 1
                            text: card.authorName
                            size: 13
                            weight: Font.Bold
                        }
                        KestroStars {
                            id: stars
                            objectName: "stars"
                            anchors.verticalCenter: parent.verticalCenter
                            filled: card.stars
                            size: 10
                        }
                    }
                    KestroText {
                        id: label
                        objectName: "createdAt"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.createdAtLabel
                        size: 11
                        weight: Font.Medium
                        color: KestroTokens.textMuted
                    }
                }

                KestroText {
                    objectName: "body"
                    width: parent.width
                    wrapMode: Text.Wrap
                    lineHeightMode: Text.FixedHeight
                    lineHeight: Math.round(13 * 1.3) + 3
                    text: card.body
                    size: 13
                    weight: Font.Medium
                    color: KestroTokens.textSecondary
                }
            }
        }
    }
}
