import QtQuick
import Kestro.Design

// The public / private capsule. Pressing asks the caller to flip the visibility through
// `changeRequested(!isPublic)`; the look changes only when the caller passes the new `isPublic`.
KestroButtonBase {
    id: control

    property bool isPublic: false
    property bool disabled: false

    signal changeRequested(bool isPublic)

    enabled: !disabled
    opacity: disabled ? 0.5 : 1
    text: control.isPublic ? "公開" : "非公開"
    Accessible.checkable: true
    Accessible.checked: control.isPublic
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    onClicked: {
        if (!control.disabled)
            control.changeRequested(!control.isPublic)
    }

    contentItem: KestroText {
        objectName: "label"
        text: control.text
        size: 11
        weight: Font.Bold
        color: control.isPublic ? KestroTokens.green : KestroTokens.textMuted
    }

    background: Rectangle {
        radius: height / 2
        color: control.isPublic ? KestroTokens.alpha(KestroTokens.green, 0.12) : KestroTokens.alpha("#ffffff", 0.04)
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: "transparent"
            border.width: 1
            border.color: control.isPublic ? KestroTokens.alpha(KestroTokens.green, 0.35) : KestroTokens.divider
        }
    }
}
