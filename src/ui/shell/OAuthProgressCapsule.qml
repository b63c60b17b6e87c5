import QtQuick
import Qt5Compat.GraphicalEffects
import Kestro.Design

// Shown while a sign-in runs in the browser: which provider, and a way to give up.
Item {
    id: overlay
    objectName: "oauthCapsule"

    // "google", "apple", or empty when the provider is not known.
    property string provider: ""
    signal cancelRequested()

    readonly property string statusText: provider === "google" ? "Googleでログイン中…"
                                       : provider === "apple" ? "Appleでログイン中…"
                                       : "ログイン中…"

    Shortcut {
        sequence: StandardKey.Cancel
        enabled: overlay.visible
        onActivated: overlay.cancelRequested()
    }

    RectangularGlow {
        anchors.fill: capsule
        anchors.topMargin: 8
        anchors.bottomMargin: -8
        glowRadius: 20
        spread: 0
        color: Qt.rgba(0, 0, 0, 0.45)
        cornerRadius: capsule.radius + glowRadius
    }

    Rectangle {
        id: capsule
        anchors.horizontalCenter: parent.horizontalCenter
        y: 68
        width: row.implicitWidth + 36
        height: row.implicitHeight + 24
        radius: height / 2
        color: Qt.rgba(KestroTokens.surface.r, KestroTokens.surface.g, KestroTokens.surface.b, 0.94)
        border.color: Qt.rgba(1, 1, 1, 0.10)
        border.width: 1

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 12

            ShellSpinner {
                anchors.verticalCenter: parent.verticalCenter
                size: 14
                color: KestroTokens.textMuted
            }
            Text {
                objectName: "oauthStatus"
                anchors.verticalCenter: parent.verticalCenter
                text: overlay.statusText
                textFormat: Text.PlainText
                color: KestroTokens.textPrimary
                font.family: KestroTokens.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Text {
                id: cancelButton
                objectName: "oauthCancel"
                anchors.verticalCenter: parent.verticalCenter
                text: "キャンセル"
                textFormat: Text.PlainText
                color: cancelArea.containsMouse ? KestroTokens.textSecondary : KestroTokens.textMuted
                font.family: KestroTokens.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: overlay.cancelRequested()
                MouseArea {
                    id: cancelArea
                    anchors.fill: parent
                    anchors.margins: -4
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: overlay.cancelRequested()
                }
            }
        }
    }
}
