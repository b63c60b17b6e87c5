import QtQuick
import QtQuick.Controls.Basic
import Kestro.Design

// One entry of the content stack: which section or destination it shows, and its screen. The
// screen is built with this page as its `route`, so a route in ShellRoutes reads its arguments
// (the destination's payload, the section) from here.
//
// A page under the top that is not about to come back lets go of what it draws: its screen
// leaves the window (its scene-graph nodes, painted images and text layouts go with it) while
// the screen itself, its view model, what it loaded, its scroll position and its place in the
// stack stay. Coming back puts the same screen into the window again, drawn from what it holds:
// nothing reloads that would not have reloaded anyway.
Item {
    id: page

    property int routeSection: -1
    // The destination's key, or empty for the section's root screen.
    property string routeKey: ""
    property var destination: null
    // The destination's case name ("album", "reviewer", …) and its payload, an integer id or a
    // text by its kind (ShellNavigation.integerPayloadAt, textPayloadAt): routes read these, not
    // the destination's own properties.
    property string kindName: ""
    property real payloadId: 0
    property string payloadText: ""
    property Component screen: null
    property Item screenItem: null
    // The screen keeps Escape for itself now (a track's full-screen player); its route says so.
    property bool screenHoldsEscape: false

    // How long a hidden page stays drawn (ms), and how many pages right under the top stay drawn
    // for that long; deeper ones let go at once. Set by the content stack.
    property int releaseDelay: 20000
    property int keptUnderTop: 1
    // The screen has left the window for now.
    readonly property bool released: screenReleased
    property bool screenReleased: false

    // Pages between this one and the top of the stack.
    readonly property int pagesAbove: StackView.view ? StackView.view.depth - 1 - StackView.index : 0
    readonly property bool hidden: !visible && StackView.status === StackView.Inactive

    function release() {
        if (!screenItem || screenReleased || !hidden)
            return
        // Out of the window with the page's size, so nothing inside it lays out anew, and hidden,
        // as it was, so nothing that follows the screen's visibility (loads) runs.
        screenItem.visible = false
        screenItem.anchors.fill = undefined
        screenItem.width = page.width
        screenItem.height = page.height
        screenItem.parent = null
        screenReleased = true
    }

    function restore() {
        releaseTimer.stop()
        if (!screenItem || !screenReleased)
            return
        screenItem.parent = page
        screenItem.anchors.fill = page
        screenReleased = false
        screenItem.visible = true
    }

    function reviewRelease() {
        if (!hidden) {
            restore()
        } else if (!screenReleased) {
            if (pagesAbove > keptUnderTop)
                release()
            else if (!releaseTimer.running)
                releaseTimer.start()
        }
    }

    onHiddenChanged: reviewRelease()
    onPagesAboveChanged: reviewRelease()
    // Restored before the frame that shows the page again.
    onVisibleChanged: if (visible) restore()

    Timer {
        id: releaseTimer
        interval: page.releaseDelay
        onTriggered: page.release()
    }

    // The screen could not be built: the page says so rather than stay blank.
    property bool screenFailed: false

    Loader {
        anchors.fill: parent
        active: page.screenFailed
        sourceComponent: Rectangle {
            color: KestroTokens.background
            KestroEmptyState {
                objectName: "screenFailed"
                anchors.centerIn: parent
                width: Math.min(parent.width - 2 * KestroTokens.pageMargin, 420)
                title: "エラー"
                systemImage: "exclamationmark.triangle"
                message: "この画面を表示できませんでした"
            }
        }
    }

    // The screen stays this page's own (its QObject child) while out of the window, so it goes
    // with the page either way.
    Component.onCompleted: {
        if (!screen)
            return
        screenItem = screen.createObject(page, { route: page })
        if (screenItem) {
            screenItem.anchors.fill = page
        } else {
            screenFailed = true
            console.error("shell: could not build the screen for", routeKey || routeSection, screen.errorString())
        }
    }
}
