import QtQuick
import Kestro.Design

// The animated stage behind the player headers. Animates only while `isPlaying`; at rest it is
// drawn once. Pointer events pass through.
PlayerVisualizerCanvas {
    id: root

    FrameAnimation {
        running: root.isPlaying && root.visible
        onTriggered: {
            // At most about 60 redraws a second, whatever the display's rate.
            const now = root.clockSeconds()
            if (now - root.frameTime >= 0.0125)
                root.frameTime = now
        }
    }

    onIsPlayingChanged: if (isPlaying) frameTime = clockSeconds()
    Component.onCompleted: frameTime = clockSeconds()
}
