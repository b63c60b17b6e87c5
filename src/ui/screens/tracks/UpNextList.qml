import QtQuick
import QtQuick.Templates as T
import Kestro.Design

// "次を聴く": a short list of other tracks, each with its art, title, creator and rating; a tap
// asks to play that row. Rows have the roles title, creatorName, art and ratingText. With no rows
// only the heading shows. The rows are one Tab stop: the arrow keys move between them and Return,
// Enter or Space plays the current one.
Column {
    id: list

    property RowListModel rows: null

    signal play(int index)

    spacing: 12

    // The inside of one row; its own component, so the row's content item carries no ids.
    component RowContent: Item {
        id: content
        property string title
        property string creatorName
        property string art
        property string ratingText

        KestroArtView {
            id: cover
            width: 44
            height: 44
            art: content.art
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
                text: content.title
                size: 13
                weight: Font.Bold
            }
            KestroText {
                objectName: "creator"
                width: parent.width
                maximumLineCount: 1
                text: content.creatorName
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
                text: content.ratingText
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

    ListView {
        id: rowsView
        objectName: "upNextRows"
        width: list.width
        height: contentHeight
        visible: count > 0
        interactive: false
        spacing: list.spacing
        model: list.rows
        activeFocusOnTab: true
        keyNavigationEnabled: true
        highlightFollowsCurrentItem: false
        Accessible.role: Accessible.List
        Accessible.name: "次を聴く"
        Keys.onPressed: event => {
            if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)
                    && rowsView.currentIndex >= 0) {
                event.accepted = true
                list.play(rowsView.currentIndex)
            }
        }

        delegate: T.AbstractButton {
            id: row
            required property int index
            required property string title
            required property string creatorName
            required property string art
            required property string ratingText

            objectName: "upNextRow" + index
            focusPolicy: Qt.NoFocus
            width: list.width
            padding: 10
            implicitHeight: 44 + topPadding + bottomPadding
            Accessible.role: Accessible.ListItem
            Accessible.name: title + "、" + creatorName
            onClicked: list.play(index)

            KestroFocusRing {
                shown: row.ListView.isCurrentItem && rowsView.activeFocus
                radius: 12 + gap
            }

            contentItem: RowContent {
                title: row.title
                creatorName: row.creatorName
                art: row.art
                ratingText: row.ratingText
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
