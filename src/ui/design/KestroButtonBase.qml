import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Kestro.Design

// What every button of the design system shares: it takes focus by Tab (a click does not move the
// focus), shows the focus ring only for keyboard focus, presses on Space, Return or Enter, and is
// named to assistive technologies by its label (`text`), else its help text, else
// `accessibleLabel`. A help text also shows as the tooltip on hover.
T.AbstractButton {
    id: control

    // Hover help; empty shows no tooltip.
    property string helpText
    // The name for assistive technologies when the button has neither label nor help text.
    property string accessibleLabel
    property real focusRingRadius: height / 2

    focusPolicy: Qt.TabFocus
    hoverEnabled: helpText.length > 0

    Accessible.role: Accessible.Button
    Accessible.name: control.text.length > 0 ? control.text
                   : control.helpText.length > 0 ? control.helpText : control.accessibleLabel

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    ToolTip.text: control.helpText
    ToolTip.visible: control.helpText.length > 0 && control.hovered
    ToolTip.delay: 700

    KestroFocusRing {
        objectName: "focusRing"
        shown: control.visualFocus
        radius: control.focusRingRadius + gap
    }
}
