import QtQuick
import Kestro.Shell

// Which screen shows each section's root and each destination, and what its callbacks do.
// Screens never navigate themselves: every callback that opens something is bound here to a
// push (or a section change) on the navigation.
QtObject {
    id: routes

    required property ShellNavigation navigation

    function sectionScreen(section) {
        return sectionPlaceholder
    }

    function destinationScreen(destination) {
        return destinationPlaceholder
    }

    // Until a section's screen lands, its root shows the section's title on an empty page.
    readonly property Component sectionPlaceholder: Component {
        SectionPlaceholderPage {
            required property Item route
            title: routes.navigation.titleOf(route.routeSection)
        }
    }

    readonly property Component destinationPlaceholder: Component {
        SectionPlaceholderPage {
            required property Item route
            title: ""
        }
    }
}
