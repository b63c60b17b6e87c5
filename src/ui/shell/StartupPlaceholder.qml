import QtQuick
import Kestro.Design

// What the window shows while the stored session is being restored.
Item {
    id: placeholder
    objectName: "startupPlaceholder"

    Column {
        anchors.centerIn: parent
        spacing: 16

        KestroLogo {
            objectName: "startupLogo"
            anchors.horizontalCenter: parent.horizontalCenter
            box: 48
            icon: 26
            radius: 14
        }

        KestroSpinner {
            anchors.horizontalCenter: parent.horizontalCenter
            diameter: 20
            color: KestroTokens.accent
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "起動中…"
            textFormat: Text.PlainText
            color: KestroTokens.textMuted
            font.family: KestroTokens.fontFamily
            font.pixelSize: 13
            font.weight: Font.Medium
        }
    }
}
