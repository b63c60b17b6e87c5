import QtQuick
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
    // Something over the shell owns Escape now (AppRootView); nothing in the shell takes it.
    property bool escapeTakenAbove: false

    readonly property AuthViewModel auth: environment.authViewModel
    readonly property ShellNavigation navigation: nav
    readonly property ShellSearch search: searchState
    readonly property SidebarLists sidebarLists: lists
    readonly property ShellPreferences preferences: prefs
    readonly property ShellTopBar topBar: bar
    readonly property Item contentStack: content.stack
    // The search holds Escape while its overlay shows or its field really has the keyboard (a
    // search that is on while the keyboard is elsewhere does not): the page under it (a track's
    // full screen) leaves the key alone only then.
    readonly property bool searchTakesEscape: searchState.isOverlayVisible || bar.searchInput.activeFocus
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

    // The top bar's upload button: the upload section, as the other ways there open it. Already
    // there, it changes nothing, also with a page pushed over the form: the form being filled in
    // stays under it (a publication empties the form by itself).
    function openUpload() {
        nav.selectSection(AppSection.Upload)
    }

    // The sidebar's lists come again each time the upload screen shows.
    onUploadRootShowingChanged: if (uploadRootShowing) lists.startLoad()

    // Escape ends a search that is on, wherever the keyboard is (the overlay closes, the field's
    // border goes out); it never navigates. A page that keeps Escape for itself (a track's full
    // screen) has it first unless the search really holds the key (its overlay or its field).
    Shortcut {
        sequence: "Escape"
        enabled: nav.searchFocused && !shell.escapeTakenAbove && (shell.searchTakesEscape || !content.pageHoldsEscape)
        onActivated: searchState.endFocus()
    }

    // Ctrl+F and Ctrl+K put the keyboard in the global search, as a click on the field does.
    Shortcut {
        sequences: ["Ctrl+F", "Ctrl+K"]
        onActivated: {
            bar.searchInput.forceActiveFocus(Qt.ShortcutFocusReason)
            searchState.focusField()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: KestroTokens.background
    }

    // Placed by hand rather than in layouts so that the order of the items, which is the order Tab
    // walks, runs sidebar, top bar, page (the player bar follows in the root view) while the top
    // bar still spans the window above the sidebar and the page.
    readonly property real topRowHeight: 64
    readonly property real mainRowTop: topRowHeight + 4

    Item {
        id: sidebarColumn
        objectName: "sidebarColumn"
        y: shell.mainRowTop
        width: prefs.sidebarExpanded ? 248 : 64
        height: shell.height - y
        clip: true
        Behavior on width {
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

    Item {
        id: topRow
        objectName: "shellTopRow"
        width: shell.width
        height: shell.topRowHeight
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
            onUploadRequested: shell.openUpload()
        }
    }

    // The area under the top bar: the sidebar, its hairline and the page.
    Item {
        id: mainRow
        y: shell.mainRowTop
        width: shell.width
        height: shell.height - y
    }

    Rectangle {
        objectName: "sidebarHairline"
        x: sidebarColumn.width
        y: mainRow.y
        width: 1
        height: mainRow.height
        color: KestroTokens.hairline
    }

    ShellContentStack {
        id: content
        x: sidebarColumn.width + 1
        y: mainRow.y
        width: shell.width - x
        height: mainRow.height
        navigation: nav
        environment: shell.environment
        escapeTakenAbove: shell.escapeTakenAbove || shell.searchTakesEscape
    }

    // The search overlay is built the first time the search is used (the field takes the keyboard
    // or the overlay has something to show) and kept from then on; a session that never searches
    // never builds it.
    property bool searchOverlayBuilt: false
    Connections {
        target: nav
        function onSearchFocusedChanged() {
            if (nav.searchFocused)
                shell.searchOverlayBuilt = true
        }
    }
    Connections {
        target: searchState
        function onIsOverlayVisibleChanged() {
            if (searchState.isOverlayVisible)
                shell.searchOverlayBuilt = true
        }
    }

    Loader {
        x: mainRow.x
        y: mainRow.y
        width: mainRow.width
        height: mainRow.height
        z: 40
        active: shell.searchOverlayBuilt || searchState.isOverlayVisible || nav.searchFocused
        sourceComponent: ShellSearchOverlay {
            search: shell.search
        }
    }
}
