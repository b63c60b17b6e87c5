import QtQuick
import QtQuick.Window
import Kestro.Shell
import Kestro.Design
import Kestro.Player

// The one main window. It has no system title bar: the shell's top row is the title area (drag
// it to move the window, double-click it to zoom), the window buttons sit in its leading strip,
// and the edges resize.
Window {
    id: window
    objectName: "kestroMainWindow"

    // The application-wide objects, set by the application when it opens the window: the
    // composition root, the sign-in state, the player, playback-connect, the likes and the update
    // bridge.
    property QtObject environment: null
    property QtObject auth: null
    property QtObject player: null
    property QtObject playbackConnect: null
    property QtObject likes: null
    property var updateBridge: null

    readonly property string authPhase: auth ? auth.phase : "booting"
    readonly property bool suppressLoginSheetForOAuth: auth ? auth.suppressLoginSheetForOAuth : false
    readonly property string activeOAuthProvider: auth ? auth.activeOAuthProvider : ""
    readonly property string profileID: auth ? auth.profileID : ""
    readonly property bool hasNowPlaying: player ? player.hasNowPlaying : false
    property Component loginContent: null
    property Component playerBar: Component {
        PlayerBar {
            player: window.player
            connect: window.playbackConnect
            likes: window.likes
            profileID: window.profileID
        }
    }

    readonly property AppRootView rootView: rootView

    // Ctrl+Shift+U: a user-initiated update check, whatever the window shows.
    signal checkForUpdatesRequested()
    signal bootstrapRequested()
    signal profileFollowUpRequested(string profileID)
    signal cancelOAuthRequested()
    signal playbackTeardownRequested()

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
        onActivated: window.checkForUpdatesRequested()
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
        authPhase: window.authPhase
        suppressLoginSheetForOAuth: window.suppressLoginSheetForOAuth
        activeOAuthProvider: window.activeOAuthProvider
        profileID: window.profileID
        hasNowPlaying: window.hasNowPlaying
        updateBridge: window.updateBridge
        loginContent: window.loginContent
        playerBar: window.playerBar
        environment: window.environment
        auth: window.auth
        onBootstrapRequested: window.bootstrapRequested()
        onProfileFollowUpRequested: id => window.profileFollowUpRequested(id)
        onCancelOAuthRequested: window.cancelOAuthRequested()
        onPlaybackTeardownRequested: window.playbackTeardownRequested()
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
