import QtQuick
import QtQuick.Templates as T
import Kestro.Design

// A capsule at the top of the window that says the backend ended the session (signed out
// elsewhere, or the sign-in could not be renewed), above the login sheet that comes with it: a
// popup of its own, so it stays over the sheet even in a short window. It shows while it has a
// text, until the user closes it or signs in again.
T.Popup {
    id: layer

    // The notice's text; the capsule shows only while there is one.
    property string text: ""
    signal dismissed()

    visible: layer.text.length > 0
    modal: false
    dim: false
    focus: false
    closePolicy: T.Popup.NoAutoClose
    z: 1
    padding: 0
    x: Math.round((parent ? parent.width - width : 0) / 2)
    y: 20
    width: Math.min(row.implicitWidth + 36, (parent ? parent.width : 0) - 32)
    height: row.implicitHeight + 20

    KestroShadow {
        anchors.fill: capsule
        cornerRadius: capsule.radius
        color: Qt.rgba(0, 0, 0, 0.45)
        blur: 20
        offsetY: 8
    }

    Rectangle {
        id: capsule
        objectName: "sessionEndedCapsule"
        anchors.fill: parent
        radius: height / 2
        color: KestroTokens.alpha(KestroTokens.surface, 0.96)
        border.width: 1
        border.color: KestroTokens.alpha(KestroTokens.accent, 0.45)

        Accessible.role: Accessible.AlertMessage
        Accessible.name: layer.text

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 10

            KestroIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "person.crop.circle"
                size: 15
                color: KestroTokens.accent
            }
            KestroText {
                objectName: "sessionEndedText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, (layer.parent ? layer.parent.width : implicitWidth) - 120)
                text: layer.text
                size: 13
                weight: Font.DemiBold
                maximumLineCount: 1
            }
            T.AbstractButton {
                id: closeButton
                objectName: "sessionEndedClose"
                anchors.verticalCenter: parent.verticalCenter
                focusPolicy: Qt.StrongFocus
                hoverEnabled: true
                implicitWidth: 22
                implicitHeight: 22
                Accessible.role: Accessible.Button
                Accessible.name: "閉じる"
                Keys.onReturnPressed: closeButton.clicked()
                Keys.onEnterPressed: closeButton.clicked()
                contentItem: Item {
                    KestroIcon {
                        anchors.centerIn: parent
                        name: "xmark"
                        size: 11
                        color: closeButton.hovered || closeButton.activeFocus ? KestroTokens.textPrimary
                                                                              : KestroTokens.textMuted
                    }
                }
                background: Rectangle {
                    radius: width / 2
                    color: closeButton.activeFocus ? KestroTokens.alpha("#ffffff", 0.10) : "transparent"
                }
                onClicked: layer.dismissed()
            }
        }
    }
}
