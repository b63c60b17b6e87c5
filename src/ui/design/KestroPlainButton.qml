import QtQuick
import QtQuick.Controls
import Kestro.Design

// A plain button that draws its own look from its children (the shell's round and icon buttons,
// its rows): the whole rectangle takes clicks, Tab reaches it and Return, Enter or Space press
// it, the focus ring shows while it has the focus (a click never gives it the focus), and it is
// named to assistive technologies by `accessibleLabel` where one is given, else by its help text
// (also its tooltip).
// Presses from the keyboard and from assistive technologies emit `clicked` without a mouse event.
MouseArea {
    id: button

    property string helpText
    property string accessibleLabel
    property real focusRingRadius: 8

    hoverEnabled: true
    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    activeFocusOnTab: enabled

    Accessible.role: Accessible.Button
    Accessible.name: button.accessibleLabel.length > 0 ? button.accessibleLabel : button.helpText
    Accessible.focusable: true
    Accessible.onPressAction: if (button.enabled) button.clicked(null)

    Keys.onPressed: event => {
        const plain = (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier
        if (plain && button.enabled
                && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)) {
            event.accepted = true
            button.clicked(null)
        }
    }

    ToolTip.text: button.helpText
    ToolTip.visible: button.helpText.length > 0 && button.containsMouse
    ToolTip.delay: 700

    KestroFocusRing {
        objectName: "focusRing"
        shown: button.activeFocus
        radius: button.focusRingRadius + gap
    }
}
