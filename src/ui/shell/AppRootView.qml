import QtQuick
import QtQuick.Layouts
import Kestro.App
import Kestro.Design
import Kestro.Accounts
import Kestro.Player
import Kestro.Shell

// The content of the main window: the start-up placeholder until the stored session is known,
// then the shell, with the login sheet, the sign-in progress capsule and the player bar over or
// under it. Everything it shows is read from the environment it is given.
Item {
    id: root
    objectName: "appRootView"

    required property AppEnvironment environment
    property SparkleUpdateBridge updateBridge: null

    readonly property AuthViewModel auth: environment.authViewModel
    readonly property PlayerViewModel player: environment.playerViewModel
    // The linked-accounts view model, made on the first openLinkedAccounts() and kept; its sheet
    // and linking capsule then sit over everything.
    property LinkedAccountsViewModel linkedAccounts: null

    property bool showLoginSheet: false
    // Keeps the automatic presentation to once per signed-out period.
    property bool didAutoPresentLogin: false

    readonly property bool isBooting: auth.phase === "booting"
    readonly property bool showsOAuthCapsule: auth.suppressLoginSheetForOAuth && auth.phase === "signedOut"
    readonly property bool showsPlayerBar: auth.phase === "signedIn" && player.hasNowPlaying
    readonly property Item shell: shellLoader.item as Item
    readonly property LinkedAccountsHost linkedHost: linkedAccountsHost.item as LinkedAccountsHost
    // A progress capsule over everything (a sign-in or a link running in the browser) owns
    // Escape while it shows: the search overlay and full screen below it leave the key alone, so
    // Escape never reaches two enabled shortcuts at once.
    readonly property bool capsuleTakesEscape: showsOAuthCapsule || (linkedHost !== null && linkedHost.capsuleShown)

    // The account's sign-in methods and the Apple Music connection panel.
    function openLinkedAccounts() {
        if (!linkedAccounts)
            linkedAccounts = LinkedAccountsFactory.make(auth, root)
        linkedAccounts.isSheetPresented = true
    }

    RootViewTasks {
        id: tasks
        environment: root.environment
    }

    Connections {
        target: root.auth

        function onPhaseChanged() {
            if (root.auth.phase === "signedOut") {
                tasks.teardownPlayback()
                // Nothing of the account stays open under the login sheet: its linked-accounts
                // sheet, the consent panel and a link still running in the browser.
                if (root.linkedHost)
                    root.linkedHost.closeAll()
                if (!root.didAutoPresentLogin) {
                    root.didAutoPresentLogin = true
                    root.showLoginSheet = true
                }
            } else if (root.auth.phase === "signedIn") {
                root.showLoginSheet = false
                root.didAutoPresentLogin = false
            }
        }

        function onSuppressLoginSheetForOAuthChanged() {
            if (root.auth.suppressLoginSheetForOAuth)
                root.showLoginSheet = false
            else if (root.auth.phase === "signedOut")
                root.showLoginSheet = true
        }

        // A newer profile supersedes the follow-up of the last one.
        function onProfileIDChanged() { tasks.followProfile() }
    }

    // Taking the Apple Music consent back happens in the app's own consent panel, which the
    // linked-accounts host shows over whatever is open.
    Connections {
        target: root.environment.appleMusicAuthService
        function onConnectionPanelRequested() {
            if (!root.linkedAccounts)
                root.linkedAccounts = LinkedAccountsFactory.make(root.auth, root)
            const host = linkedAccountsHost.item as LinkedAccountsHost
            host.openConsentPanel()
        }
    }

    onShowLoginSheetChanged: {
        if (showLoginSheet)
            loginSheet.open()
        else
            loginSheet.close()
    }

    Component.onCompleted: {
        tasks.bootstrap()
        tasks.followProfile()
    }

    // The root holds the keyboard focus when nothing inside does, so the keys below reach it.
    focus: true
    // Space plays or pauses from anywhere a control does not take Space itself (text fields,
    // buttons and rows accept it before it gets here).
    Keys.onSpacePressed: event => {
        if (root.showsPlayerBar && !event.isAutoRepeat) {
            root.player.togglePlayPause()
            event.accepted = true
        }
    }

    Rectangle {
        anchors.fill: parent
        color: KestroTokens.background
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            StartupPlaceholder {
                anchors.fill: parent
                visible: root.isBooting
            }

            Loader {
                id: shellLoader
                anchors.fill: parent
                active: !root.isBooting
                sourceComponent: AppShellView {
                    environment: root.environment
                    sparkleUpdates: root.updateBridge
                    escapeTakenAbove: root.capsuleTakesEscape
                    onLoginRequested: root.showLoginSheet = true
                    onLinkedAccountsRequested: root.openLinkedAccounts()
                }
            }
        }

        Loader {
            id: playerBarLoader
            objectName: "playerBarSlot"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignHCenter
            active: root.showsPlayerBar
            visible: active
            sourceComponent: PlayerBar {
                player: root.player
                connect: root.environment.playbackConnectService
                likes: root.environment.likesViewModel
                profileID: root.auth.profileID
            }
        }
    }

    // Behind the sheet: dims the shell and keeps clicks off it, except that dragging the title
    // area still moves the window.
    Rectangle {
        objectName: "loginSheetScrim"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.45)
        visible: opacity > 0
        opacity: loginSheet.visible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 160 } }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: wheel => wheel.accepted = true
        }
        Item {
            anchors.left: parent.left
            anchors.right: parent.right
            height: 64
            DragHandler {
                target: null
                onActiveChanged: if (active && root.Window.window) root.Window.window.startSystemMove()
            }
        }
    }

    KestroProgressCapsule {
        objectName: "oauthCapsule"
        anchors.fill: parent
        text: root.auth.activeOAuthProvider === "google" ? "Googleでログイン中…"
            : root.auth.activeOAuthProvider === "apple" ? "Appleでログイン中…"
            : "ログイン中…"
        visible: opacity > 0
        opacity: root.showsOAuthCapsule ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 180 } }
        onCancelRequested: tasks.cancelOAuth()
    }

    // Why the login sheet is back when the backend ended the session by itself.
    SessionEndedNotice {
        objectName: "sessionEndedNotice"
        text: root.auth.sessionEndedNotice
        onDismissed: root.auth.dismissSessionEndedNotice()
    }

    LoginSheet {
        id: loginSheet
        auth: root.auth
        // Reported as soon as the sheet starts to close, so a reopen during its exit is not undone.
        onAboutToHide: root.showLoginSheet = false
    }

    Loader {
        id: linkedAccountsHost
        objectName: "linkedAccountsHostSlot"
        anchors.fill: parent
        active: root.linkedAccounts !== null
        sourceComponent: LinkedAccountsHost { vm: root.linkedAccounts; environment: root.environment }
    }
}
