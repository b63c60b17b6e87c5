import QtQuick
import Kestro.Design

// The raised, outlined capsule for every action that is not the main one; the caller picks the
// colour of its symbol and title.
KestroButtonBase {
    id: control

    // The label; the same as `text`.
    property alias title: control.text
    property string iconName
    property color tint: KestroTokens.textPrimary

    leftPadding: 14
    rightPadding: 14
    topPadding: 9
    bottomPadding: 9
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    contentItem: Row {
        spacing: 6

        KestroIcon {
            visible: control.iconName.length > 0
            name: control.iconName
            size: 12
            color: control.tint
            anchors.verticalCenter: parent.verticalCenter
        }
        KestroText {
            objectName: "title"
            text: control.text
            size: 13
            weight: Font.DemiBold
            color: control.tint
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Rectangle {
        radius: height / 2
        color: KestroTokens.raisedSurface
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: "transparent"
            border.width: 1
            border.color: KestroTokens.hairlineStrong
        }
    }
}
