import QtQuick
import QtQuick.Controls.Basic
import Kestro.Design
import Kestro.Accounts

// The trailing control of a provider's row: "連携する" while the provider is not linked,
// "解除" while it is. Disabled while any provider is busy; unlinking also needs another way to
// sign in to remain, which the tooltip explains (also over the disabled button).
Item {
    id: control

    required property LinkedAccountsViewModel vm
    // "google" or "apple".
    required property string provider
    required property bool linked

    readonly property bool busy: vm.busyProvider === provider
    readonly property bool anyBusy: vm.busyProvider.length > 0
    readonly property string tooltip: linked && !vm.canUnlink ? "最後のログイン方法は解除できません" : ""
    readonly property alias button: button
    readonly property string text: linked ? (busy ? "解除中…" : "解除") : (busy ? "連携中…" : "連携する")

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight
    opacity: linked ? (vm.canUnlink ? 1.0 : 0.5) : (!anyBusy || busy ? 1.0 : 0.6)

    HoverHandler {
        id: hover
    }
    ToolTip {
        visible: hover.hovered && control.tooltip.length > 0
        text: control.tooltip
        delay: 400
    }

    KestroButtonBase {
        id: button
        objectName: "button"
        anchors.fill: parent
        enabled: control.linked ? (!control.anyBusy && control.vm.canUnlink) : !control.anyBusy
        text: control.text
        leftPadding: 12
        rightPadding: 12
        topPadding: 6
        bottomPadding: 6
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding

        Accessible.description: control.tooltip

        contentItem: KestroText {
            objectName: "label"
            text: control.text
            size: 12
            weight: Font.Bold
            color: control.linked ? KestroTokens.textSecondary : KestroTokens.background
            horizontalAlignment: Text.AlignHCenter
        }

        background: Rectangle {
            radius: height / 2
            color: control.linked ? "transparent" : KestroTokens.accent
            border.width: control.linked ? 1 : 0
            border.color: Qt.rgba(1, 1, 1, 0.18)
        }

        onClicked: control.linked ? control.vm.startUnlink(control.provider) : control.vm.startLink(control.provider)
    }
}
