import QtQuick
import QtQuick.Templates as T
import Kestro.Design

// The base of list rows and cards that open something: takes focus by Tab or as a list's current
// item (a click does not move the focus), shows the focus ring only for focus that did not come
// from the mouse, opens on Return, Enter or Space (`tapped`), asks for its menu with the menu key
// or Shift+F10, and is named to assistive technologies by its title and subtitle.
T.Control {
    id: control

    property string title
    property string subtitle
    // Replaces the title and subtitle as the name when set.
    property string accessibleLabel
    property real focusRingRadius: 10
    readonly property bool showsFocusRing: control.activeFocus && control.focusReason !== Qt.MouseFocusReason

    signal tapped()
    signal contextMenuRequested(point position)

    focusPolicy: Qt.TabFocus
    hoverEnabled: false
    padding: 0

    Accessible.role: Accessible.ListItem
    Accessible.name: control.accessibleLabel.length > 0 ? control.accessibleLabel
                   : control.subtitle.length > 0 ? control.title + "、" + control.subtitle : control.title
    Accessible.focusable: true
    Accessible.onPressAction: control.tapped()

    Keys.onPressed: event => {
        const plain = (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier
        if (plain && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)) {
            event.accepted = true
            control.tapped()
        } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && event.modifiers === Qt.ShiftModifier)) {
            event.accepted = true
            control.contextMenuRequested(Qt.point(control.width / 2, control.height / 2))
        }
    }

    KestroFocusRing {
        objectName: "focusRing"
        shown: control.showsFocusRing
        radius: control.focusRingRadius + gap
    }
}
