import QtQuick
import QtQuick.Templates as T
import Kestro.Design

// "次を聴く": a short list of other tracks, each with its art, title, creator and rating; a tap
// asks to play that row. Rows are maps with title, creatorName, art and ratingText. With no rows
// only the heading shows.
Column {
    id: list

    property var rows: []

    signal play(int index)

    spacing: 12

    // The inside of one row; its own component, so the row's content item carries no ids.
    component RowContent: Item {
        id: content
        required property var modelData

        KestroArtView {
            id: cover
            width: 44
            height: 44
            art: String(content.modelData.art)
            cornerRadius: 10
            showsShadow: true
        }
        Column {
            anchors.left: cover.right
            anchors.leftMargin: 10
            anchors.right: rating.left
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            KestroText {
                objectName: "title"
                width: parent.width
                maximumLineCount: 1
                text: String(content.modelData.title)
                size: 13
                weight: Font.Bold
            }
            KestroText {
                objectName: "creator"
                width: parent.width
                maximumLineCount: 1
                text: String(content.modelData.creatorName)
                size: 11
                weight: Font.Medium
                color: KestroTokens.textMuted
            }
        }
        Row {
            id: rating
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3

            KestroIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "star.fill"
                size: 9
                color: KestroTokens.yellow
            }
            KestroText {
                objectName: "rating"
                anchors.verticalCenter: parent.verticalCenter
                text: String(content.modelData.ratingText)
                size: 11
                weight: Font.Bold
                color: KestroTokens.yellow
            }
        }
    }

    KestroText {
        text: "次を聴く"
        size: 15
        weight: Font.Black
    }

    Repeater {
        model: list.rows
        delegate: T.AbstractButton {
            id: row
            required property var modelData
            required property int index

            objectName: "upNextRow" + index
            focusPolicy: Qt.NoFocus
            width: list.width
            padding: 10
            implicitHeight: 44 + topPadding + bottomPadding
            onClicked: list.play(index)

            contentItem: RowContent {
                modelData: row.modelData
            }
            background: Rectangle {
                radius: 12
                color: KestroTokens.alpha(KestroTokens.surface, row.down ? 0.8 : 0.55)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.06)
            }
        }
    }
}
