import QtQuick
import QtQuick.Layouts
import Kestro.Design
import Kestro.Accounts

// The content of the main window: the start-up placeholder until the stored session is known,
// then the shell, with the login sheet, the OAuth progress capsule and the player bar over or
// under it.
//
// The account and player objects reach the view through the properties below, so the window (or
// a test) decides what backs them.
Item {
    id: root
    objectName: "appRootView"

    // The composition root and the sign-in state, for the sheets and bars hosted here.
    property QtObject environment: null
    property QtObject auth: null
    // The linked-accounts view model, once the shell has made it: its sheet and linking capsule
    // then sit over everything.
    property QtObject linkedAccounts: null

    // "booting", "signedOut" or "signedIn".
    required property string authPhase
    // True while a sign-in runs in the browser; the sheet steps aside for it.
    property bool suppressLoginSheetForOAuth: false
    // "google", "apple", or empty when no OAuth sign-in runs.
    property string activeOAuthProvider: ""
    // The signed-in profile's id, or empty.
    property string profileID: ""
    // Something is loaded in the player.
    property bool hasNowPlaying: false
    property var updateBridge: null
    // The sign-in form shown inside the sheet, and the player bar under the shell.
    property Component loginContent: null
    property Component playerBar: null

    // Restore the stored session; fired once when the view appears.
    signal bootstrapRequested()
    // Refresh the liked tracks for `profileID`, then bind playback-connect to it; fired when the
    // view appears and again on every change of the profile (a newer request supersedes the last).
    signal profileFollowUpRequested(string profileID)
    signal cancelOAuthRequested()
    // The user became signed out: playback-connect must let go of the old profile.
    signal playbackTeardownRequested()

    property bool showLoginSheet: false
    // Keeps the automatic presentation to once per signed-out period.
    property bool didAutoPresentLogin: false

    readonly property bool isBooting: authPhase === "booting"
    readonly property bool showsOAuthCapsule: suppressLoginSheetForOAuth && authPhase === "signedOut"
    readonly property bool showsPlayerBar: authPhase === "signedIn" && hasNowPlaying
    readonly property Item shell: shellLoader.item

    onAuthPhaseChanged: {
        if (authPhase === "signedOut") {
            root.playbackTeardownRequested()
            if (!didAutoPresentLogin) {
                didAutoPresentLogin = true
                showLoginSheet = true
            }
        } else if (authPhase === "signedIn") {
            showLoginSheet = false
            didAutoPresentLogin = false
        }
    }

    onSuppressLoginSheetForOAuthChanged: {
        if (suppressLoginSheetForOAuth)
            showLoginSheet = false
        else if (authPhase === "signedOut")
            showLoginSheet = true
    }

    onShowLoginSheetChanged: {
        if (showLoginSheet)
            loginSheet.open()
        else
            loginSheet.close()
    }

    onProfileIDChanged: root.profileFollowUpRequested(profileID)

    Component.onCompleted: {
        root.bootstrapRequested()
        root.profileFollowUpRequested(profileID)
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
                    sparkleUpdates: root.updateBridge
                    onLoginRequested: root.showLoginSheet = true
                }
            }
        }

        Loader {
            id: playerBarLoader
            objectName: "playerBarSlot"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignHCenter
            active: root.showsPlayerBar && root.playerBar !== null
            visible: active
            sourceComponent: root.playerBar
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

    OAuthProgressCapsule {
        anchors.fill: parent
        provider: root.activeOAuthProvider
        visible: opacity > 0
        opacity: root.showsOAuthCapsule ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 180 } }
        onCancelRequested: root.cancelOAuthRequested()
    }

    LoginSheet {
        id: loginSheet
        content: root.loginContent
        auth: root.auth
        // Reported as soon as the sheet starts to close, so a reopen during its exit is not undone.
        onAboutToHide: root.showLoginSheet = false
    }

    Loader {
        objectName: "linkedAccountsHostSlot"
        anchors.fill: parent
        active: root.linkedAccounts !== null
        sourceComponent: LinkedAccountsHost { vm: root.linkedAccounts }
    }
}
