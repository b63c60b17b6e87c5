import QtQuick
import QtQuick.Layouts
import Kestro.Design

// One review on a reviewer's page: stars and time label over the track's title and the text. The
// whole row asks to open the track; Tab reaches it and Return or Space opens it.
KestroButtonBase {
    id: row

    // The roles of the reviewer page's review rows.
    required property real trackId
    required property string trackTitle
    required property int stars
    required property string body
    required property string createdAtLabel

    hoverEnabled: false
    focusRingRadius: 12
    accessibleLabel: row.trackTitle + "、" + row.body
    padding: 14
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    background: Rectangle {
        radius: 12
        color: KestroTokens.alpha(KestroTokens.surface, 0.5)
        border.width: 1
        border.color: KestroTokens.alpha("#ffffff", 0.05)
    }

    contentItem: Column {
        spacing: 8

        RowLayout {
            width: parent.width
            KestroStars {
                objectName: "stars"
                filled: row.stars
                size: 10
            }
            Item { Layout.fillWidth: true }
            KestroText {
                objectName: "createdAtLabel"
                text: row.createdAtLabel
                size: 11
                weight: Font.Medium
                color: KestroTokens.textMuted
            }
        }
        KestroText {
            objectName: "trackTitle"
            width: parent.width
            wrapMode: Text.Wrap
            text: row.trackTitle
            size: 13
            weight: Font.Bold
        }
        KestroText {
            objectName: "body"
            width: parent.width
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            text: row.body
            size: 12.5
            weight: Font.Medium
            color: KestroTokens.textSecondary
        }
    }
}
