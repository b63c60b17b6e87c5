import QtQuick
import QtQuick.Templates as T
import Kestro.Design

// While a provider's page shows in the browser for linking: which provider, and a way to stop.
Item {
    id: capsuleLayer
    objectName: "linkingCapsule"

    // "google", "apple" or "".
    property string provider: ""
    signal cancelRequested()

    readonly property string label: provider === "google" ? "Googleを連携中…"
                                  : provider === "apple" ? "Appleを連携中…"
                                  : "アカウント連携中…"

    Shortcut {
        sequence: StandardKey.Cancel
        enabled: capsuleLayer.visible
        onActivated: capsuleLayer.cancelRequested()
    }

    KestroShadow {
        anchors.fill: capsule
        cornerRadius: capsule.radius
        color: Qt.rgba(0, 0, 0, 0.45)
        blur: 20
        offsetY: 8
    }

    Rectangle {
        id: capsule
        anchors.horizontalCenter: parent.horizontalCenter
        y: 68
        width: row.implicitWidth + 36
        height: row.implicitHeight + 24
        radius: height / 2
        color: KestroTokens.alpha(KestroTokens.surface, 0.94)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.10)

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 12

            KestroSpinner {
                anchors.verticalCenter: parent.verticalCenter
                small: true
            }
            KestroText {
                objectName: "linkingLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: capsuleLayer.label
                size: 13
                weight: Font.DemiBold
            }
            T.AbstractButton {
                objectName: "linkingCancel"
                anchors.verticalCenter: parent.verticalCenter
                focusPolicy: Qt.NoFocus
                hoverEnabled: true
                implicitWidth: implicitContentWidth
                implicitHeight: implicitContentHeight
                Accessible.name: "キャンセル"
                contentItem: KestroText {
                    text: "キャンセル"
                    size: 13
                    weight: Font.DemiBold
                    color: KestroTokens.textMuted
                }
                onClicked: capsuleLayer.cancelRequested()
            }
        }
    }
}
