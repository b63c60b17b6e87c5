import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Kestro.App
import Kestro.Design
import Kestro.Accounts

// The sheet that holds the sign-in screen over the shell. Closing it by any means only reports
// that it is closed; the root view decides when it comes back. Its content is built anew for
// every presentation, so the typed e-mail and password never outlive it.
Popup {
    id: sheet
    objectName: "loginSheet"

    // The sign-in state the login view signs in with.
    required property AuthViewModel auth

    // The root view draws its own scrim so the title area keeps moving the window and the window
    // buttons stay usable while the sheet is up.
    modal: false
    dim: false
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: T.Overlay.overlay
    // Inside the frame's hairline.
    padding: 1
    width: Math.max(440, implicitContentWidth + 2)
    height: Math.max(560, implicitContentHeight + 2)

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
            border.color: Qt.rgba(1, 1, 1, 0.10)
            border.width: 1
        }
    }

    // Takes the keys as it opens (Tab stays inside, Escape closes it) and gives them back as it
    // closes.
    KestroSheetFocus {
        popup: sheet
    }

    contentItem: Loader {
        active: sheet.visible
        sourceComponent: AuthLoginView {
            auth: sheet.auth
            cornerRadius: 13
        }
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 160; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120; easing.type: Easing.InCubic }
    }
}
