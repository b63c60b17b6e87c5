import QtQuick
import Kestro.Design

// The empty slot that invites the user to create something: a message and a call to action in a
// dashed outline. Only the call to action responds; it emits `clicked`.
Item {
    id: root

    property string message
    property string cta

    signal clicked()

    implicitWidth: column.implicitWidth + 40
    implicitHeight: column.implicitHeight + 72

    KestroShapePainter {
        anchors.fill: parent
        cornerRadius: 16
        strokeColor: KestroTokens.alpha("#ffffff", 0.12)
        strokeWidth: 1
        dashPattern: [6, 4]
    }

    Column {
        id: column
        x: 20
        y: 36
        width: root.width - 40
        spacing: 14

        KestroText {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, column.width)
            wrapMode: Text.Wrap
            text: root.message
            size: 13
            weight: Font.Medium
            color: KestroTokens.textMuted
        }

        KestroButtonBase {
            id: ctaButton
            objectName: "ctaButton"
            anchors.horizontalCenter: parent.horizontalCenter
            padding: 0
            focusRingRadius: 4
            text: root.cta
            implicitWidth: implicitContentWidth
            implicitHeight: implicitContentHeight
            onClicked: root.clicked()
            contentItem: Row {
                spacing: 6
                KestroIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "plus"
                    size: 12
                    color: KestroTokens.accentLight
                }
                KestroText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: ctaButton.text
                    size: 13
                    weight: Font.DemiBold
                    color: KestroTokens.accentLight
                }
            }
        }
    }
}
