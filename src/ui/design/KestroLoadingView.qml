import QtQuick
import Kestro.Design

// Fills a screen while its data loads: the page colour everywhere and the accent spinner centred.
Rectangle {
    color: KestroTokens.background

    KestroSpinner {
        objectName: "spinner"
        anchors.centerIn: parent
        color: KestroTokens.accent
    }
}
