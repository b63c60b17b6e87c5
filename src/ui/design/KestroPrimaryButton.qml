import QtQuick
import Kestro.Design

// The accent capsule for the main action of a form or card. While `isBusy` it shows only a
// small spinner and ignores presses, so an action cannot be sent twice.
KestroButtonBase {
    id: control

    // The label; the same as `text`.
    property alias title: control.text
    // Symbol name drawn before the title; empty means none.
    property string iconName
    property bool isBusy: false
    // Sizes of the symbol and the title.
    property real iconSize: 13
    property real titleSize: 13

    enabled: !isBusy
    leftPadding: 20
    rightPadding: 20
    topPadding: 11
    bottomPadding: 11
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    contentItem: Row {
        spacing: 6

        KestroSpinner {
            objectName: "busySpinner"
            visible: control.isBusy
            small: true
            color: KestroTokens.background
            anchors.verticalCenter: parent.verticalCenter
        }
        KestroIcon {
            visible: !control.isBusy && control.iconName.length > 0
            name: control.iconName
            size: control.iconSize
            color: KestroTokens.background
            anchors.verticalCenter: parent.verticalCenter
        }
        KestroText {
            objectName: "title"
            visible: !control.isBusy
            text: control.text
            size: control.titleSize
            weight: Font.Bold
            color: KestroTokens.background
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Item {
        implicitHeight: 20
        KestroShadow {
            anchors.fill: parent
            cornerRadius: height / 2
            color: KestroTokens.alpha(KestroTokens.accent, 0.45)
            blur: 12
            offsetY: 4
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: KestroTokens.accent
        }
    }
}
