import QtQuick
import QtQuick.Layouts
import Kestro.Design

// A list row for a playlist: artwork (or the playlist placeholder when `art` is null), title,
// subtitle and a disclosure chevron. The whole row is a hit area for the caller and opens from the
// keyboard.
KestroFocusRow {
    id: root

    property var art: null

    readonly property bool hasArt: art !== null && art !== undefined

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 20

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                root.contextMenuRequested(Qt.point(mouse.x, mouse.y))
            else
                root.tapped()
        }
    }

    RowLayout {
        id: row
        x: 12
        y: 10
        width: root.width - 24
        height: root.height - 20
        spacing: 12

        Item {
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            KestroArtView {
                objectName: "artwork"
                visible: root.hasArt
                anchors.fill: parent
                art: root.hasArt ? String(root.art) : ""
                cornerRadius: 6
                showsShadow: true
            }
            Rectangle {
                objectName: "placeholder"
                visible: !root.hasArt
                anchors.fill: parent
                radius: 6
                color: KestroTokens.raisedSurface
                KestroIcon {
                    anchors.centerIn: parent
                    name: "music.note.list"
                    size: 13
                    color: KestroTokens.textMuted
                }
            }
        }

        Column {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 3
            KestroText {
                objectName: "title"
                width: parent.width
                maximumLineCount: 1
                text: root.title
                size: 13.5
                weight: Font.Bold
            }
            KestroText {
                objectName: "subtitle"
                width: parent.width
                maximumLineCount: 1
                text: root.subtitle
                size: 11.5
                weight: Font.Medium
                color: KestroTokens.textMuted
            }
        }

        KestroIcon {
            name: "chevron.right"
            Layout.leftMargin: 12 // the flexible space sits between two stack gaps
            size: 11
            color: KestroTokens.textFaint
        }
    }
}
