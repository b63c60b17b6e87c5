import QtQuick
import QtQuick.Controls
import Kestro.Design

// A plain symbol button of the player bar: the glyph alone, no bezel, no hover or press look.
// The tooltip shows on hover also while the button is disabled, so a disabled control can say
// why it is. Tab reaches it while it acts; Return, Enter or Space press it, and the focus ring
// shows while it has the focus (a click never gives it the focus).
Item {
    id: root

    property string iconName
    property real iconSize: 12
    property color tint: KestroTokens.textMuted
    property string toolTipText: ""
    property string accessibleName: ""
    // False keeps clicks off while the tooltip still explains.
    property bool actionEnabled: true
    // Only the glyph takes clicks (else the whole frame).
    property bool glyphHitOnly: false
    // Only the inscribed circle takes clicks (a round button).
    property bool circularHit: false
    // Shifts the glyph right of the frame's centre (optical centring of a triangle).
    property real glyphOffsetX: 0

    signal clicked()

    implicitWidth: 22
    implicitHeight: 22

    activeFocusOnTab: root.actionEnabled
    Accessible.role: Accessible.Button
    Accessible.name: root.accessibleName.length > 0 ? root.accessibleName : root.toolTipText
    Accessible.focusable: true
    Accessible.onPressAction: if (root.actionEnabled) root.clicked()

    Keys.onPressed: event => {
        const plain = (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier
        if (plain && root.actionEnabled
                && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)) {
            event.accepted = true
            root.clicked()
        }
    }

    KestroFocusRing {
        objectName: "focusRing"
        shown: root.activeFocus
        radius: Math.min(root.width, root.height) / 2 + gap
    }

    KestroIcon {
        id: glyph
        objectName: "glyph"
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: root.glyphOffsetX
        name: root.iconName
        size: root.iconSize
        color: root.tint
        opacity: root.actionEnabled ? 1 : 0.45
    }

    MouseArea {
        objectName: "hitArea"
        x: root.glyphHitOnly ? glyph.x : 0
        y: root.glyphHitOnly ? glyph.y : 0
        width: root.glyphHitOnly ? glyph.width : root.width
        height: root.glyphHitOnly ? glyph.height : root.height
        enabled: root.actionEnabled
        containmentMask: root.circularHit ? circle : null
        onClicked: root.clicked()

        QtObject {
            id: circle
            function contains(point: point): bool {
                const r = Math.min(root.width, root.height) / 2
                const dx = point.x - root.width / 2
                const dy = point.y - root.height / 2
                return dx * dx + dy * dy <= r * r
            }
        }
    }

    HoverHandler {
        id: hover
    }

    ToolTip.visible: hover.hovered && toolTipText.length > 0
    ToolTip.delay: 600
    ToolTip.text: toolTipText
}
