import QtQuick

// One entry of the content stack: which section or destination it shows, and its screen. The
// screen is built with this page as its `route`, so a route in ShellRoutes reads its arguments
// (the destination's payload, the section) from here.
Item {
    id: page

    property int routeSection: -1
    // The navigation's root generation this root screen was built for.
    property int routeGeneration: 0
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

    Component.onCompleted: {
        if (!screen)
            return
        screenItem = screen.createObject(page, { route: page })
        if (screenItem)
            screenItem.anchors.fill = page
        else
            console.warn("shell: could not build the screen for", routeKey || routeSection, screen.errorString())
    }
}
