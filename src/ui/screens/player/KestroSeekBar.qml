import QtQuick
import Kestro.Design
import Kestro.Player

// The slim bar of the player bar (playing position, volume). It keeps no value of its own: it
// draws `value` within `from`…`to` and hands every press and every move of a drag to `moved`,
// whose handler writes the caller's value; what it draws next is what the caller then holds.
Item {
    id: root

    enum SeekAccent { Ink, Coral }

    property real value: 0
    property real from: 0
    property real to: 1
    property int accent: KestroSeekBar.Ink

    // A press or a drag asked for this value (from + span × position, the position kept in 0…1).
    signal moved(real value)

    readonly property real span: to - from
    readonly property real fraction: span > 0 ? (value - from) / span : 0
    // Not capped: a value past `to` draws a fill longer than the track.
    readonly property real fillWidth: {
        const w = width * fraction
        return isNaN(w) || w < 0 ? 0 : w
    }
    readonly property bool dragging: input.pressed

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
