import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Kestro.Design

// The sheet that holds the sign-in form over the shell. Closing it by any means only reports
// that it is closed; the root view decides when it comes back.
Popup {
    id: sheet
    objectName: "loginSheet"

    // The sign-in form; the sheet is only its frame.
    property Component content: null

    // The root view draws its own scrim so the title area keeps moving the window and the window
    // buttons stay usable while the sheet is up.
    modal: false
    dim: false
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: T.Overlay.overlay
    padding: 0
    width: Math.max(440, contentLoader.implicitWidth)
    height: Math.max(560, contentLoader.implicitHeight)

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
        sourceComponent: sheet.content
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 160; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120; easing.type: Easing.InCubic }
    }
}
