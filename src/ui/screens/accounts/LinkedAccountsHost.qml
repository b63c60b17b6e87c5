import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Kestro.App
import Kestro.Design
import Kestro.Accounts
import Kestro.AppleMusic

// A transparent layer over the window content: presents the linked-accounts sheet while the
// view model asks for it, the Apple Music consent panel when asked for it, and, while a link runs
// in the browser with the sheet away, a capsule at the top with a cancel. It takes clicks only
// while that capsule shows.
Item {
    id: host
    objectName: "linkedAccountsHost"

    required property LinkedAccountsViewModel vm
    // With an environment the sheet embeds the Apple Music connection panel over its services.
    property AppEnvironment environment: null
    property Component appleMusicConnectSection: environment ? connectSection : null

    Component {
        id: connectSection
        AppleMusicConnectSection {
            auth: host.environment.appleMusicAuthService
            playback: host.environment.appleMusicPlaybackService
            player: host.environment.playerViewModel
        }
    }

    readonly property bool capsuleShown: vm.suppressSheetForOAuth

    // Everything under the host stays reachable unless the capsule shows.
    MouseArea {
        objectName: "clickShield"
        anchors.fill: parent
        enabled: host.capsuleShown
        visible: enabled
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel => wheel.accepted = true
    }

    KestroProgressCapsule {
        objectName: "linkingCapsule"
        anchors.fill: parent
        visible: host.capsuleShown
        text: host.vm.busyProvider === "google" ? "Googleを連携中…"
            : host.vm.busyProvider === "apple" ? "Appleを連携中…"
            : "アカウント連携中…"
        onCancelRequested: host.vm.cancelLinking()
    }

    Popup {
        id: popup
        objectName: "linkedAccountsPopup"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        dim: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        // Inside the frame's hairline.
        padding: 1
        width: 422
        height: 562

        T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

        background: Item {
            KestroShadow {
                anchors.fill: parent
                cornerRadius: 14
                color: Qt.rgba(0, 0, 0, 0.5)
                blur: 28
                offsetY: 10
            }
            Rectangle {
                anchors.fill: parent
                radius: 14
                color: KestroTokens.surface
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.10)
            }
        }

        // Built anew for each presentation, so each one loads again.
        contentItem: Loader {
            active: popup.visible
            clip: true
            sourceComponent: LinkedAccountsSheet {
                vm: host.vm
                cornerRadius: 13
                appleMusicConnectSection: host.appleMusicConnectSection
                onDismissRequested: host.vm.isSheetPresented = false
            }
        }

        // Escape (or any other way the popup closes) tells the view model.
        onAboutToHide: host.vm.isSheetPresented = false

        enter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 160; easing.type: Easing.OutCubic }
        }
        exit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120; easing.type: Easing.InCubic }
        }
    }

    // The Apple Music consent panel (the system privacy setting's stand-in), over the sheet.
    function openConsentPanel() {
        if (host.environment)
            consentPopup.open()
    }

    Popup {
        id: consentPopup
        objectName: "appleMusicConsentPopup"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        dim: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        padding: 1
        width: 380

        T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.3) }

        background: Rectangle {
            radius: 14
            color: KestroTokens.surface
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.10)
        }

        contentItem: Loader {
            active: consentPopup.visible
            sourceComponent: AppleMusicConsentPanel {
                auth: host.environment.appleMusicAuthService
                onCloseRequested: consentPopup.close()
            }
        }
    }

    // The account went (signed out, or the backend ended the session): the sheet and the panel
    // close, and a link still running in the browser is cancelled.
    function closeAll() {
        host.vm.closeForSignOut()
        consentPopup.close()
    }

    function syncPresentation() {
        if (vm.isSheetPresented)
            popup.open()
        else
            popup.close()
    }

    Connections {
        target: host.vm
        function onIsSheetPresentedChanged() { host.syncPresentation() }
    }
    Component.onCompleted: syncPresentation()
}
