import QtQuick
import Kestro.Design

// One article in the articles grid: the reviewed album's or playlist's art beside the kind, title,
// author with rating and age, and the start of the text. The whole card asks to open the article.
Item {
    id: card

    // The roles of the articles screen's rows.
    required property string kindLabel
    required property string title
    required property string art
    required property string authorColor
    required property string authorInitial
    required property string authorName
    required property int stars
    required property string ageText
    required property string excerpt

    signal clicked()

    implicitHeight: content.implicitHeight + 32

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: KestroTokens.alpha(KestroTokens.surface, 0.55)
        border.width: 1
        border.color: KestroTokens.alpha("#ffffff", 0.06)
    }

    Row {
        id: content
        x: 16
        y: 16
        width: card.width - 32
        spacing: 14

        KestroArtView {
            objectName: "artwork"
            width: 72
            height: 72
            art: card.art
            cornerRadius: 12
            showsShadow: true
        }

        Column {
            id: textColumn
            width: content.width - 72 - 14
            spacing: 6

            KestroText {
                objectName: "kindLabel"
                text: card.kindLabel
                size: 10.5
                weight: Font.Bold
                tracking: 1
                color: KestroTokens.textFaint
            }
            KestroText {
                objectName: "title"
                width: textColumn.width
                maximumLineCount: 1
                text: card.title
                size: 15
                weight: Font.Black
            }
            Row {
                spacing: 6
                KestroAvatarView {
                    objectName: "authorAvatar"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    art: card.authorColor
                    initial: card.authorInitial
                    size: 16
                    showsPersonFallback: false
                }
                KestroText {
                    objectName: "authorName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, Math.max(0, textColumn.width - 16 - starsItem.width - ageLabel.width - 18))
                    maximumLineCount: 1
                    text: card.authorName
                    size: 11.5
                    weight: Font.Bold
                    color: KestroTokens.textSecondary
                }
                KestroStars {
                    id: starsItem
                    objectName: "stars"
                    anchors.verticalCenter: parent.verticalCenter
                    filled: card.stars
                    size: 9
                }
                KestroText {
                    id: ageLabel
                    objectName: "age"
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.ageText
                    size: 11
                    weight: Font.Medium
                    color: KestroTokens.textMuted
                }
            }
            FontMetrics {
                id: excerptMetrics
                font: excerptLabel.font
            }
            KestroText {
                id: excerptLabel
                objectName: "excerpt"
                width: textColumn.width
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                // The face's own line height and 2 points between lines.
                lineHeightMode: Text.FixedHeight
                lineHeight: Math.ceil(excerptMetrics.lineSpacing) + 2
                text: card.excerpt
                size: 12.5
                weight: Font.Medium
                color: KestroTokens.textSecondary
            }
        }
    }

    // The whole card takes the tap, and Return or Space once Tab reached it.
    KestroButtonBase {
        objectName: "openButton"
        anchors.fill: parent
        hoverEnabled: false
        focusRingRadius: 16
        accessibleLabel: card.title + "、" + card.authorName
        onClicked: card.clicked()
    }
}
