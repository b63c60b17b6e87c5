import QtQuick
import Kestro.Design

// "次を聴く": a short list of other tracks, each with its art, title, creator and rating; a tap
// asks to play that row. Rows have the roles title, creatorName, art and ratingText. With no rows
// only the heading shows. Each row takes the keyboard (Return, Enter or Space plays it); the arrow
// keys move between them.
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
        Accessible.role: Accessible.List
        Accessible.name: "次を聴く"

        function focusRow(at: int) {
            const item = rowsView.itemAtIndex(at)
            if (item)
                item.forceActiveFocus(Qt.TabFocusReason)
        }

        delegate: KestroButtonBase {
            id: row
            required property int index
            required property string title
            required property string creatorName
            required property string art
            required property string ratingText

            objectName: "upNextRow" + index
            width: list.width
            padding: 10
            implicitHeight: 44 + topPadding + bottomPadding
            focusRingRadius: 12
            accessibleLabel: title + "、" + creatorName
            Accessible.role: Accessible.ListItem
            onClicked: list.play(index)
            onActiveFocusChanged: if (activeFocus) rowsView.currentIndex = index
            Keys.onUpPressed: rowsView.focusRow(index - 1)
            Keys.onDownPressed: rowsView.focusRow(index + 1)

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
