import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Kestro.Design
import Kestro.Accounts

// The sheet that holds the sign-in screen over the shell. Closing it by any means only reports
// that it is closed; the root view decides when it comes back. Its content is built anew for
// every presentation, so the typed e-mail and password never outlive it.
Popup {
    id: sheet
    objectName: "loginSheet"

    // The sign-in state; with it and no `content`, the sheet shows the login view.
    property AuthViewModel auth: null
    // Replaces the login view (tests, previews).
    property Component content: null

    // The root view draws its own scrim so the title area keeps moving the window and the window
    // buttons stay usable while the sheet is up.
    modal: false
    dim: false
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: T.Overlay.overlay
    // Inside the frame's hairline.
    padding: 1
    width: Math.max(440, contentLoader.implicitWidth + 2)
    height: Math.max(560, contentLoader.implicitHeight + 2)

    background: Item {
        RectangularGlow {
            anchors.fill: frame
            anchors.topMargin: 10
            anchors.bottomMargin: -10
            glowRadius: 28
            color: Qt.rgba(0, 0, 0, 0.5)
            cornerRadius: frame.radius + glowRadius
        }
        Rectangle {
            id: frame
            anchors.fill: parent
            radius: 14
            color: KestroTokens.surface
            border.color: Qt.rgba(1, 1, 1, 0.10)
            border.width: 1
        }
    }

    contentItem: Loader {
        id: contentLoader
        active: sheet.visible
        sourceComponent: sheet.content !== null ? sheet.content : (sheet.auth !== null ? loginView : null)
    }

    Component {
        id: loginView
        AuthLoginView {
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
