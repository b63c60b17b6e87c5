import QtQuick
import Kestro.Design

// One track of the album page: its place in the list, cover, title over genre and duration, play
// count and a play button. The cover and the titles ask to open the track, as do Return, Enter
// and Space while the row has the keyboard focus; the button plays the track (it shows a pause
// symbol while this row plays, yet never pauses). The row is named by its title and detail line.
KestroFocusRow {
    id: row

    // The roles of the album page's track rows.
    required property int index
    required property real trackId
    required property int number
    required property string trackTitle
    required property string trackArt
    required property string detail
    required property string playCountText
    property bool isPlaying: false

    signal openTrack()
    signal play()

    title: trackTitle
    subtitle: detail
    focusRingRadius: 16
    implicitHeight: content.implicitHeight + 16
    onTapped: row.openTrack()

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: row.isPlaying ? KestroTokens.alpha("#ffffff", 0.04) : "transparent"
    }

    Row {
        id: content
        x: 12
        width: row.width - 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 14

        KestroText {
            objectName: "number"
            width: 22
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignHCenter
            text: KestroFormat.integerText(row.number)
            size: 14
            weight: Font.Bold
            color: KestroTokens.textFaint
        }

        // The cover and the titles are the row's mouse targets for opening the track; the row
        // itself opens it from the keyboard and is what assistive technologies see.
        KestroArtView {
            objectName: "coverButton"
            width: 44
            height: 44
            anchors.verticalCenter: parent.verticalCenter
            art: row.trackArt
            cornerRadius: 10
            showsShadow: true
            TapHandler {
                onTapped: row.openTrack()
            }
        }

        Item {
            objectName: "titleButton"
            width: content.width - 22 - 44 - playCount.width - 34 - 4 * content.spacing
            height: titles.implicitHeight
            anchors.verticalCenter: parent.verticalCenter
            TapHandler {
                onTapped: row.openTrack()
            }

            Column {
                id: titles
                width: parent.width
                spacing: 2

                KestroText {
                    objectName: "title"
                    width: parent.width
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    text: row.trackTitle
                    size: 14.5
                    weight: Font.Bold
                    color: row.isPlaying ? KestroTokens.accentLight : KestroTokens.textPrimary
                }
                KestroText {
                    objectName: "detail"
                    width: parent.width
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    text: row.detail
                    size: 12
                    weight: Font.Medium
                    color: KestroTokens.textMuted
                }
            }
        }

        Row {
            id: playCount
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            KestroIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "play.fill"
                size: 9
                color: KestroTokens.textMuted
            }
            KestroText {
                objectName: "playCount"
                anchors.verticalCenter: parent.verticalCenter
                text: row.playCountText
                size: 12
                weight: Font.Bold
                color: KestroTokens.textMuted
            }
        }

        KestroButtonBase {
            objectName: "playButton"
            width: 34
            height: 34
            anchors.verticalCenter: parent.verticalCenter
            // Named for what it does, which is the same whether the row plays or not.
            accessibleLabel: "再生 " + row.trackTitle
            onClicked: row.play()
            contentItem: Item {
                KestroIcon {
                    objectName: "playIcon"
                    anchors.centerIn: parent
                    name: row.isPlaying ? "pause.fill" : "play.fill"
                    size: 11
                    color: KestroTokens.textPrimary
                }
            }
            background: Rectangle {
                radius: width / 2
                color: KestroTokens.alpha("#ffffff", 0.06)
                border.width: 1
                border.color: KestroTokens.alpha("#ffffff", 0.10)
            }
        }
    }
}
