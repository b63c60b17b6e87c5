import QtQuick
import QtQuick.Templates as T

// The keyboard focus of a sheet or dialog. As the sheet shows, it notes the item that had the
// focus and gives the focus to `initialItem` (else to the sheet itself, so the next Tab reaches the
// sheet's first control); as the sheet goes, the focus returns to the noted item. Tab stays
// inside while the sheet sits in a popup, which keeps the focus chain to itself.
//
// Inside a popup that lives on between presentations, set `popup`: the popup's opening and closing
// then count. Otherwise the sheet shows when this item is made and goes when it is destroyed (a
// sheet built anew for each presentation).
Item {
    id: trap

    // Draws nothing and takes no place, also among a positioner's children.
    visible: false
    width: 0
    height: 0

    property T.Popup popup: null
    property Item initialItem: null
    // What takes the focus when nothing more specific does: the sheet this item sits in.
    property Item sheet: parent

    // Where the focus returns; cleared by itself when that item goes away.
    property Item returnItem: null
    // The item that had the focus showed the keyboard focus ring (it is a control that came by Tab).
    property bool returnWithRing: false

    function noteFocus() {
        const window = trap.Window.window
        const item = window ? window.activeFocusItem : null
        trap.returnItem = item
        const control = item as T.Control
        trap.returnWithRing = control !== null && control.visualFocus
    }
    function takeFocus() {
        if (trap.initialItem && trap.initialItem.visible && trap.initialItem.enabled)
            trap.initialItem.forceActiveFocus(Qt.PopupFocusReason)
        else if (trap.popup)
            trap.popup.forceActiveFocus(Qt.PopupFocusReason)
        else if (trap.sheet)
            trap.sheet.forceActiveFocus(Qt.PopupFocusReason)
    }
    function giveBack() {
        const item = trap.returnItem
        trap.returnItem = null
        if (item && item.visible && item.enabled)
            item.forceActiveFocus(trap.returnWithRing ? Qt.TabFocusReason : Qt.OtherFocusReason)
    }

    Connections {
        target: trap.popup
        enabled: trap.popup !== null
        function onAboutToShow() { trap.noteFocus() }
        function onOpened() { trap.takeFocus() }
        function onClosed() { trap.giveBack() }
    }

    Component.onCompleted: {
        if (!trap.popup) {
            trap.noteFocus()
            trap.takeFocus()
        }
    }
    Component.onDestruction: {
        if (!trap.popup)
            trap.giveBack()
    }
}
