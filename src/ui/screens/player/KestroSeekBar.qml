import QtQuick
import Kestro.Design
import Kestro.Player

// The slim bar of the player bar (playing position, volume). It keeps no value of its own: it
// draws `value` within `from`…`to` and hands every press and every move of a drag to `moved`,
// whose handler writes the caller's value; what it draws next is what the caller then holds.
// Focused (by Tab), Left and Right ask for `step` less or more, Home and End for the ends; it is a
// slider named `accessibleName` to assistive technologies, with `valueText` as its description.
Item {
    id: root

    enum SeekAccent { Ink, Coral }

    property real value: 0
    property real from: 0
    property real to: 1
    property int accent: KestroSeekBar.Ink

    // How far one arrow key moves; a twentieth of the range unless the caller says.
    property real step: span / 20
    property string accessibleName
    property string valueText
    // What assistive technologies read as the slider's range.
    readonly property real minimumValue: from
    readonly property real maximumValue: to
    readonly property real stepSize: step

    // A press, a drag or a key asked for this value (from + span × position, the position kept in
    // 0…1).
    signal moved(real value)

    readonly property real span: to - from
    readonly property real fraction: span > 0 ? (value - from) / span : 0
    // Not capped: a value past `to` draws a fill longer than the track.
    readonly property real fillWidth: {
        const w = width * fraction
        return isNaN(w) || w < 0 ? 0 : w
    }
    readonly property bool dragging: input.pressed

    activeFocusOnTab: true
    Accessible.role: Accessible.Slider
    Accessible.name: root.accessibleName
    Accessible.description: root.valueText
    Accessible.focusable: true
    Accessible.onIncreaseAction: root.moveBy(1)
    Accessible.onDecreaseAction: root.moveBy(-1)

    function moveBy(steps) {
        root.moved(Math.min(root.to, Math.max(root.from, root.value + steps * root.step)))
    }

    Keys.onPressed: event => {
        if ((event.modifiers & ~Qt.KeypadModifier) !== Qt.NoModifier)
            return
        if (event.key === Qt.Key_Left || event.key === Qt.Key_Down)
            root.moveBy(-1)
        else if (event.key === Qt.Key_Right || event.key === Qt.Key_Up)
            root.moveBy(1)
        else if (event.key === Qt.Key_Home)
            root.moved(root.from)
        else if (event.key === Qt.Key_End)
            root.moved(root.to)
        else
            return
        event.accepted = true
    }

    KestroFocusRing {
        objectName: "focusRing"
        radius: height / 2 + gap
        shown: root.activeFocus
    }

    implicitWidth: 120
    implicitHeight: 14
    height: 14

    function valueAt(x) {
        let p = x / Math.max(width, 1)
        if (isNaN(p))
            p = 0
        p = Math.min(1, Math.max(0, p))
        return from + span * p
    }

    Rectangle {
        objectName: "seekTrack"
        anchors.verticalCenter: parent.verticalCenter
        width: root.width
        height: 3
        radius: 1.5
        color: KestroTokens.alpha("#ffffff", 0.16)
    }

    Rectangle {
        objectName: "seekFill"
        anchors.verticalCenter: parent.verticalCenter
        width: root.fillWidth
        height: 3
        radius: 1.5
        visible: width > 0
        color: root.accent === KestroSeekBar.Coral ? KestroTokens.accent : KestroTokens.textPrimary
    }

    // The whole 14-point strip takes the press, not only the capsules; moves keep reporting
    // while the button is held, also outside the bar.
    MouseArea {
        id: input
        anchors.fill: parent
        preventStealing: true
        onPressed: mouse => root.moved(root.valueAt(mouse.x))
        onPositionChanged: mouse => {
            if (pressed)
                root.moved(root.valueAt(mouse.x))
        }
    }
}
