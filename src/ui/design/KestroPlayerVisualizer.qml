import QtQuick
import Kestro.Design

// The animated stage behind the player headers. Animates only while `isPlaying` and on screen:
// shown, in a window that is neither hidden nor minimised. Otherwise it is drawn once and asks
// for no frames. Pointer events pass through.
PlayerVisualizerCanvas {
    id: root

    // Whether the window shows this item at all (a minimised or hidden window draws nothing).
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible
                                     && Window.visibility !== Window.Minimized && Window.visibility !== Window.Hidden
    readonly property bool animating: isPlaying && onScreen

    FrameAnimation {
        objectName: "visualizerFrames"
        running: root.animating
        onTriggered: {
            // At most about 60 redraws a second, whatever the display's rate.
            const now = root.clockSeconds()
            if (now - root.frameTime >= 0.0125)
                root.frameTime = now
        }
    }

    onAnimatingChanged: if (animating) frameTime = clockSeconds()
    Component.onCompleted: frameTime = clockSeconds()
}
