import QtQuick
import Kestro.Tracks

// Flying comments over a player's stage: each comment crosses from the right edge to the left
// during the eight seconds after its time. Give it the page's comments and, while the page's
// item is the player's current one, the player's position and playing state (else 0 and
// false). Redraws with the animation only while playing and visible; clicks pass through.
DanmakuOverlayCanvas {
    id: root

    FrameAnimation {
        running: root.isPlaying && root.visible
        onTriggered: root.advance()
    }
}
