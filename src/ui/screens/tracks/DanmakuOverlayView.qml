import QtQuick
import Kestro.Tracks

// Flying comments over a player's stage: each comment crosses from the right edge to the left
// during the eight seconds after its time. Give it the page's comments and, while the page's
// item is the player's current one, the player's position and playing state (else 0 and
// false). Redraws with the animation only while playing and on screen (shown, in a window that
// is neither hidden nor minimised); paused or off screen it asks for no frames. Clicks pass
// through.
DanmakuOverlayCanvas {
    id: root

    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible
                                     && Window.visibility !== Window.Minimized && Window.visibility !== Window.Hidden
    readonly property bool animating: isPlaying && onScreen

    FrameAnimation {
        objectName: "danmakuFrames"
        running: root.animating
        onTriggered: root.advance()
    }
}
