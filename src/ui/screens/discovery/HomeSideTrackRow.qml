import QtQuick
import QtQuick.Layouts
import Kestro.Design

// An own track in the home screen's recent plays: artwork and texts open it, the round button
// reports `playPressed` (not a toggle: the page hands the track to the player again). From the
// keyboard the row opens on Return or Space and is named by its title and creator.
KestroFocusRow {
    id: row
    objectName: "sideTrackRow"
    title: String(row.track.title ?? "")
    subtitle: String(row.track.creatorName ?? "")
    focusRingRadius: 8
    onTapped: row.openPressed()

    property var track: ({})
    property bool isPlaying: false

    signal openPressed()
    signal playPressed()

    implicitWidth: 250
    implicitHeight: 38 + 12

    RowLayout {
        x: 8
        y: 6
        width: row.width - 16
        height: row.height - 12
        spacing: 10

        KestroArtView {
            objectName: "artwork"
            Layout.preferredWidth: 38
            Layout.preferredHeight: 38
            art: String(row.track.art ?? "")
            cornerRadius: 8
            showsShadow: true
            MouseArea {
                anchors.fill: parent
                onClicked: row.openPressed()
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: texts.implicitHeight
            Layout.alignment: Qt.AlignVCenter
            Column {
                id: texts
                width: parent.width
                spacing: 2
                KestroText {
                    objectName: "title"
                    width: parent.width
                    maximumLineCount: 1
                    text: String(row.track.title ?? "")
                    size: 12
                    weight: Font.Bold
                }
                KestroText {
                    objectName: "creator"
                    width: parent.width
                    maximumLineCount: 1
                    text: String(row.track.creatorName ?? "")
                    size: 11
                    weight: Font.Medium
                    color: KestroTokens.textMuted
                }
            }
            MouseArea {
                objectName: "textOpenArea"
                anchors.fill: parent
                onClicked: row.openPressed()
            }
        }
        KestroPlayButton {
            objectName: "playButton"
            // A space of at least 4 between two stack gaps.
            Layout.leftMargin: 14
            size: 28
            iconSize: 11
            isPlaying: row.isPlaying
            onClicked: row.playPressed()
        }
    }
}
