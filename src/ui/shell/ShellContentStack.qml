import QtQuick
import QtQuick.Controls.Basic
import Kestro.App
import Kestro.Shell
import Kestro.Design

// The content column: a stack whose root is the current section's screen and whose pages are the
// destinations of `path`, oldest first. Pages under the top stay alive, so their state (scroll
// position, what they loaded) is there again when the user comes back; those the user is not
// about to return to (hidden for `releaseDelay`, or more than `keptUnderTop` under the top) stop
// drawing meanwhile (ShellStackPage).
Item {
    id: column
    objectName: "contentColumn"

    required property ShellNavigation navigation
    required property AppEnvironment environment
    readonly property alias stack: stack
    property int releaseDelay: 20000
    // Something over the pages owns Escape now (the search, a capsule over the window).
    property bool escapeTakenAbove: false
    property int keptUnderTop: 1
    // The page on top keeps Escape for itself now (a track's full screen).
    readonly property bool pageHoldsEscape: {
        const top = stack.currentItem as ShellStackPage
        return top !== null && top.screenHoldsEscape
    }

    StackView {
        id: stack
        objectName: "shellStack"
        width: Math.min(parent.width, 1728)
        height: parent.height
        anchors.horizontalCenter: parent.horizontalCenter
        clip: true

        pushEnter: Transition {}
        pushExit: Transition {}
        popEnter: Transition {}
        popExit: Transition {}
        replaceEnter: Transition {}
        replaceExit: Transition {}

        background: Rectangle {
            color: KestroTokens.background
        }
    }

    Component {
        id: pageComponent
        ShellStackPage {}
    }

    ShellRoutes {
        id: routes
        navigation: column.navigation
        environment: column.environment
        escapeTakenAbove: column.escapeTakenAbove
    }

    // Building a page builds its screen, and a screen may change the navigation while it is being
    // built. Rebuilding the stack from inside that would ask the page's component for another
    // instance before its first is complete (which Qt refuses, leaving a blank page), so a change
    // that comes during a sync is taken up when the sync is done, from the navigation's state then.
    property bool syncing: false
    property bool syncAgain: false

    function sync() {
        if (syncing) {
            syncAgain = true
            return
        }
        syncing = true
        try {
            do {
                syncAgain = false
                syncOnce()
            } while (syncAgain)
        } finally {
            syncing = false
        }
    }

    // Brings the stack in line with the navigation state: the root is rebuilt when the section
    // changed, pages above the longest common prefix of `path` are popped and the rest pushed.
    function syncOnce() {
        const section = navigation.section
        const root = stack.depth === 0 ? null : stack.get(0) as ShellStackPage
        if (!root || root.routeSection !== section) {
            stack.clear(StackView.Immediate)
            stack.push(pageComponent, {
                routeSection: section,
                routeKey: "",
                releaseDelay: column.releaseDelay,
                keptUnderTop: column.keptUnderTop,
                screen: routes.sectionScreen(section)
            }, StackView.Immediate)
        }
        const keys = navigation.pathKeys
        const destinations = navigation.path
        let kept = 0
        while (kept < keys.length && kept + 1 < stack.depth && (stack.get(kept + 1) as ShellStackPage).routeKey === keys[kept])
            ++kept
        if (stack.depth > kept + 1)
            stack.pop(stack.get(kept), StackView.Immediate)
        for (let i = kept; i < keys.length; ++i) {
            stack.push(pageComponent, {
                routeSection: section,
                routeKey: keys[i],
                destination: destinations[i],
                kindName: destinations[i].kindName,
                payloadId: navigation.integerPayloadAt(i),
                payloadText: navigation.textPayloadAt(i),
                releaseDelay: column.releaseDelay,
                keptUnderTop: column.keptUnderTop,
                screen: routes.destinationScreen(destinations[i])
            }, StackView.Immediate)
        }
    }

    Connections {
        target: column.navigation
        function onSectionChanged() { column.sync() }
        function onPathChanged() { column.sync() }
    }

    Component.onCompleted: sync()
}
