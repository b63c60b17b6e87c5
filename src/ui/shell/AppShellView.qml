import QtQuick
import QtQuick.Layouts
import Kestro.App
import Kestro.Shell
import Kestro.Design

// The main window's working surface: the top bar, the sidebar column and the content column,
// whose stack mirrors the navigation state, with the search overlay over the main row's top
// edge. It holds the shell's state: the navigation, the search, the sidebar's lists and the two
// choices that outlive the window.
Item {
    id: shell
    objectName: "appShellView"

    // The composition root, handed on to the routes so every page can make its view model.
    required property AppEnvironment environment
    property SparkleUpdateBridge sparkleUpdates: null

    readonly property AuthViewModel auth: environment.authViewModel
    readonly property ShellNavigation navigation: nav
    readonly property ShellSearch search: searchState
    readonly property SidebarLists sidebarLists: lists
    readonly property ShellPreferences preferences: prefs
    readonly property ShellTopBar topBar: bar
    readonly property Item contentStack: content.stack
    // The upload section's own screen is showing (not a page pushed on it).
    readonly property bool uploadRootShowing: nav.section === AppSection.Upload && nav.depth === 0

    // The shell asks the root view for the login sheet when a signed-out user needs an account,
    // and for the linked-accounts sheet from the account menu.
    signal loginRequested()
    signal linkedAccountsRequested()

    ShellNavigation {
        id: nav
    }

    ShellSearch {
        id: searchState
        environment: shell.environment
        navigation: nav
    }

    SidebarLists {
        id: lists
        environment: shell.environment
    }

    ShellPreferences {
        id: prefs
    }

    Component.onCompleted: {
        searchState.ensureSearchViewModel()
        lists.appear()
    }

    // Signing out leaves nothing of the last person's search in the field or the overlay.
    Connections {
        target: shell.auth
        function onPhaseChanged() {
            if (shell.auth.phase === "signedOut")
                searchState.clearSearch()
        }
    }

    // The sidebar's lists come again each time the upload screen shows.
    onUploadRootShowingChanged: if (uploadRootShowing) lists.startLoad()

    // Escape that no control takes closes the search overlay; it never navigates.
    Shortcut {
        sequence: "Escape"
        enabled: searchState.isOverlayVisible
        onActivated: searchState.endFocus()
    }

    Rectangle {
        anchors.fill: parent
        color: KestroTokens.background
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            id: topRow
            objectName: "shellTopRow"
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            z: 2

            ShellTopBar {
                id: bar
                anchors.fill: parent
                anchors.topMargin: 12
                navigation: nav
                search: searchState
                auth: shell.auth
                sparkleUpdates: shell.sparkleUpdates
                onLoginRequested: shell.loginRequested()
                onLinkedAccountsRequested: shell.linkedAccountsRequested()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 4
        }

        RowLayout {
            id: mainRow
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Item {
                id: sidebarColumn
                objectName: "sidebarColumn"
                Layout.fillHeight: true
                Layout.preferredWidth: prefs.sidebarExpanded ? 248 : 64
                clip: true
                Behavior on Layout.preferredWidth {
                    NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
                }

                Rectangle {
                    anchors.fill: parent
                    color: KestroTokens.background
                }

                ShellSidebar {
                    anchors.fill: parent
                    navigation: nav
                    lists: lists
                    preferences: prefs
                }
            }

            Rectangle {
                objectName: "sidebarHairline"
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                color: KestroTokens.hairline
            }

            ShellContentStack {
                id: content
                Layout.fillWidth: true
                Layout.fillHeight: true
                navigation: nav
                environment: shell.environment
            }
        }
    }

    ShellSearchOverlay {
        x: mainRow.x
        y: mainRow.y
        width: mainRow.width
        height: mainRow.height
        z: 40
        search: searchState
        lists: lists
    }
}
