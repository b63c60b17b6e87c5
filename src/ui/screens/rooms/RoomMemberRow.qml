import QtQuick
import Kestro.Design
import Kestro.AppleMusic

// One member present in the room: name and status, seat and task, and what the member plays
// (with the Apple Music mark for an Apple Music song). Named by the name and status, with the
// seat line after them; `showsFocus` rings it as the keyboard's current row.
Rectangle {
    id: row

    required property string name
    required property string statusLabel
    required property string seatLine
    required property string nowPlayingLine
    required property bool isAppleMusic
    property bool showsFocus: false

    Accessible.role: Accessible.ListItem
    Accessible.name: row.name + "、" + row.statusLabel
    Accessible.description: row.seatLine

    KestroFocusRing {
        shown: row.showsFocus
        radius: row.radius + gap
    }

    implicitHeight: column.implicitHeight + 24
    radius: 8
    color: KestroTokens.alpha("#ffffff", 0.03)

    Column {
        id: column
        x: 12
        y: 12
        width: row.width - 24
        spacing: 4

        Item {
            width: parent.width
            height: Math.max(nameText.implicitHeight, status.implicitHeight)

            KestroText {
                id: nameText
                objectName: "name"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - status.implicitWidth - 8
                maximumLineCount: 1
                text: row.name
                size: 13
                weight: Font.DemiBold
            }
            KestroText {
                id: status
                objectName: "status"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: row.statusLabel
                size: 11
                weight: Font.Medium
                color: KestroTokens.textMuted
            }
        }

        KestroText {
            objectName: "seatLine"
            width: parent.width
            wrapMode: Text.Wrap
            text: row.seatLine
            size: 11.5
            weight: Font.Medium
            color: KestroTokens.textMuted
        }

        Row {
            objectName: "nowPlaying"
            visible: row.nowPlayingLine.length > 0
            width: parent.width
            spacing: 6

            KestroText {
                objectName: "nowPlayingText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + 6 : 0))
                maximumLineCount: 1
                text: "再生中: " + row.nowPlayingLine
                size: 11
                weight: Font.Medium
                color: KestroTokens.accent
            }
            AppleMusicBadge {
                id: badge
                objectName: "appleMusicBadge"
                anchors.verticalCenter: parent.verticalCenter
                visible: row.isAppleMusic
                compact: true
            }
        }
    }
}
