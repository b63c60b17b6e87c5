import QtQuick
import Kestro.Design

// One room of the lobby as a card: title and occupancy, then the layout, owner and playlist
// labels, the genre tags and the description, each only when the room has it. Clicking it, or
// Return or Space while it has the focus, asks to open the room (`tapped`); it is named by its
// title and occupancy.
KestroFocusRow {
    id: card

    required property string roomId
    required title
    required property string occupancyText
    required property bool hasLayout
    required property string layoutTitle
    required property string ownerLabel
    required property bool hasPlaylist
    required property string playlistTitle
    required property string tagsText
    required property string roomDescription

    subtitle: occupancyText
    focusRingRadius: 12
    implicitHeight: column.implicitHeight + 32

    TapHandler {
        onTapped: card.tapped()
    }

    background: KestroCardBackground {}

    // Laid out as a child rather than the content item, so its parts may refer to each other.
    Column {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 10

        Item {
            width: parent.width
            height: Math.max(titleText.height, occupancy.height)

            KestroText {
                id: titleText
                objectName: "title"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - occupancy.width - 8
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                text: card.title
                size: 15
                weight: Font.Bold
            }
            KestroText {
                id: occupancy
                objectName: "occupancy"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: card.occupancyText
                mono: true
                size: 12
                weight: Font.Medium
                color: KestroTokens.accentLight
            }
        }

        Column {
            objectName: "labels"
            visible: card.hasLayout || card.ownerLabel.length > 0 || card.hasPlaylist
            width: parent.width
            spacing: 4

            RoomLabel {
                objectName: "layoutLabel"
                visible: card.hasLayout
                iconName: "square.grid.2x2"
                text: card.layoutTitle
                size: 11.5
            }
            RoomLabel {
                objectName: "ownerLabel"
                visible: card.ownerLabel.length > 0
                iconName: "person"
                text: card.ownerLabel
                size: 11.5
            }
            RoomLabel {
                objectName: "playlistLabel"
                visible: card.hasPlaylist
                iconName: "music.note.list"
                text: card.playlistTitle
                size: 11.5
            }
        }

        KestroText {
            objectName: "tags"
            visible: card.tagsText.length > 0
            width: parent.width
            maximumLineCount: 1
            text: card.tagsText
            size: 11
            weight: Font.Medium
            color: KestroTokens.textFaint
        }

        KestroText {
            objectName: "description"
            visible: card.roomDescription.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            text: card.roomDescription
            size: 12
            weight: Font.Medium
            color: KestroTokens.textSecondary
        }
    }
}
