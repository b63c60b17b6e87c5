import QtQuick
import QtQuick.Window
import Kestro.App
import Kestro.Shell
import Kestro.Design

// The one main window. It has no system title bar: the shell's top row is the title area (drag
// it to move the window, double-click it to zoom), the window buttons sit in its leading strip,
// and the edges resize. Its look is its own properties (frameless, title, background), which the
// chrome configurator keeps applied.
Window {
    id: window
    objectName: "kestroMainWindow"

    // Set by the application when it opens the window: the composition root, whose objects every
    // view below reads, and the update bridge of the process.
    required property AppEnvironment environment
    required property SparkleUpdateBridge updateBridge

    readonly property AppRootView rootView: rootView

    width: 1440
    height: 900
    minimumWidth: 1080
    minimumHeight: 700
    visible: true
    title: "Kestro"
    color: KestroTokens.background
    flags: Qt.Window | Qt.FramelessWindowHint

    WindowChromeConfigurator {}

    Shortcut {
        sequence: "Ctrl+Shift+U"
        context: Qt.ApplicationShortcut
        enabled: window.updateBridge.canCheckForUpdates
        onActivated: window.updateBridge.checkForUpdates()
    }

    // Below the content: presses that no control takes in the top row move the window.
    Item {
        id: titleArea
        objectName: "titleArea"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 64

        DragHandler {
            target: null
            grabPermissions: PointerHandler.CanTakeOverFromAnything
            onActiveChanged: if (active) window.startSystemMove()
        }
        TapHandler {
            onDoubleTapped: windowButtons.toggleZoom()
        }
    }

    AppRootView {
        id: rootView
        anchors.fill: parent
        environment: window.environment
        updateBridge: window.updateBridge
    }

    WindowButtons {
        id: windowButtons
        window: window
        x: 0
        y: 12
        z: 10
    }

    WindowResizeHandles {
        anchors.fill: parent
        window: window
        z: 11
    }
}
