import QtQuick
import Kestro.Design

// A small capsule centred at the top of its layer, 68 pt down, while something runs elsewhere
// (a sign-in or a link in the browser): a spinner, what runs, and "キャンセル". Escape cancels
// too while the capsule shows. Fill the layer it belongs to (anchors.fill).
Item {
    id: layer

    // What runs, e.g. "Googleでログイン中…".
    property string text: ""
    signal cancelRequested()

    Shortcut {
        sequence: StandardKey.Cancel
        enabled: layer.visible
        onActivated: layer.cancelRequested()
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
                objectName: "capsuleLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: layer.text
                size: 13
                weight: Font.DemiBold
            }
            KestroButtonBase {
                id: cancelButton
                objectName: "capsuleCancel"
                anchors.verticalCenter: parent.verticalCenter
                hoverEnabled: true
                focusRingRadius: 4
                implicitWidth: implicitContentWidth
                implicitHeight: implicitContentHeight
                text: "キャンセル"
                contentItem: KestroText {
                    text: cancelButton.text
                    size: 13
                    weight: Font.DemiBold
                    color: KestroTokens.textMuted
                }
                onClicked: layer.cancelRequested()
            }
        }
    }
}
