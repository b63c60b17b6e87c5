import QtQuick
import Kestro.Design

// What the window shows while the stored session is being restored.
Item {
    id: placeholder
    objectName: "startupPlaceholder"

    Column {
        anchors.centerIn: parent
        spacing: 16

        // The logo box; the design system's logo replaces it when it lands.
        Rectangle {
            objectName: "startupLogo"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48
            radius: 14
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: KestroTokens.accent }
                GradientStop { position: 1; color: KestroTokens.accentLight }
            }
            Rectangle {
                anchors.centerIn: parent
                width: 26
                height: 26
                radius: 13
                color: "transparent"
                border.color: "white"
                border.width: 3
                Rectangle {
                    anchors.centerIn: parent
                    width: 8
                    height: 8
                    radius: 4
                    color: "white"
                }
            }
        }

        ShellSpinner {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 20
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
