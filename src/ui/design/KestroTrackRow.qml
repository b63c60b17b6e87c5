import QtQuick
import QtQuick.Layouts
import Kestro.Design

// A list row for one of the service's own tracks. `showsPlayButton` adds the play button, which
// emits `playRequested`. The whole row is a hit area and opens from the keyboard: `tapped` and
// `contextMenuRequested` are for the caller; a press on the play button reaches only the button.
KestroFocusRow {
    id: root

    property var track: ({})
    property bool showsMeta: true
    property bool isPlaying: false
    property bool showsPlayButton: false
    // The creation-origin badge after the title; it receives the track's origin as `origin`.
    property Component originBadge: null

    signal playRequested()

    function field(name, fallback) {
        return root.track && root.track[name] !== undefined && root.track[name] !== null ? root.track[name] : fallback
    }

    title: String(root.field("title", ""))
    subtitle: String(root.field("creatorName", ""))
    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 16

    Rectangle {
        objectName: "playingBackground"
        visible: root.isPlaying
        anchors.fill: parent
        radius: 10
        color: KestroTokens.alpha("#ffffff", 0.05)
    }

    // Below the content, so nested buttons take their own presses first.
    MouseArea {
        objectName: "rowHitArea"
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
        x: 10
        y: 8
        width: root.width - 20
        height: root.height - 16
        spacing: 10

        Item {
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            KestroArtView {
                anchors.fill: parent
                art: String(root.field("art", ""))
                cornerRadius: 8
                showsShadow: true
            }
            Rectangle {
                objectName: "playingBadge"
                visible: root.isPlaying
                width: 14
                height: 14
                radius: 7
                x: parent.width - width + 4
                y: parent.height - height + 4
                color: KestroTokens.accent
                KestroIcon {
                    anchors.centerIn: parent
                    name: "waveform"
                    size: 7
                    color: KestroTokens.background
                }
            }
        }

        Column {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 3

            Row {
                width: parent.width
                spacing: 6
                KestroText {
                    objectName: "title"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - (badgeLoader.item ? badgeLoader.width + 6 : 0))
                    maximumLineCount: 1
                    text: String(root.field("title", ""))
                    size: 13
                    weight: Font.Bold
                    color: root.isPlaying ? KestroTokens.accentLight : KestroTokens.textPrimary
                }
                Loader {
                    id: badgeLoader
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: root.originBadge
                    onLoaded: {
                        if (item.hasOwnProperty("origin"))
                            item.origin = Qt.binding(() => root.field("creationOrigin", null))
                    }
                }
            }
            KestroText {
                objectName: "meta"
                visible: root.showsMeta
                width: parent.width
                maximumLineCount: 1
                text: String(root.field("creatorName", "")) + " · " + String(root.field("genre", ""))
                size: 11
                weight: Font.Medium
                color: KestroTokens.textMuted
            }
        }

        Column {
            Layout.alignment: Qt.AlignVCenter
            Layout.leftMargin: 18 // a flexible space of at least 8 between two stack gaps of 10
            spacing: 2
            KestroText {
                objectName: "playCount"
                anchors.right: parent.right
                text: root.field("playCountText", null) ?? KestroFormat.playCountText(root.field("playCount", 0))
                size: 10.5
                weight: Font.Medium
                color: KestroTokens.textMuted
            }
            KestroText {
                objectName: "duration"
                anchors.right: parent.right
                mono: true
                text: KestroFormat.durationText(Number(root.field("durationSeconds", 0)))
                size: 10.5
                weight: Font.Medium
                color: KestroTokens.textFaint
            }
        }

        KestroPlayButton {
            objectName: "playButton"
            visible: root.showsPlayButton
            isPlaying: root.isPlaying
            size: 26
            iconSize: 10
            onClicked: root.playRequested()
        }
    }
}
