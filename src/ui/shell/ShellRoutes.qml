import QtQuick
import Kestro.App
import Kestro.Shell

// Which screen shows each section's root and each destination, and what its callbacks do.
// Screens never navigate themselves: every callback that opens something is bound here to a
// push (or a section change) on the navigation.
//
// How a page gets its data (every screen follows this; the album page as the example):
//
// - The page (AlbumPage.qml in Kestro.Albums) declares what it needs, typed, and makes its own
//   page view model from it. It reads nothing else and emits intents instead of navigating:
//
//       required property AppEnvironment environment
//       required property int albumId
//       signal openTrack(int trackId)
//       AlbumPageModel { id: model; environment: page.environment; albumId: page.albumId }
//
// - AlbumPageModel (C++, QML_ELEMENT) has `Q_PROPERTY(kestro::AppEnvironment *environment ...)`
//   and reaches its service through the typed accessor (`environment->albums()`); the page
//   never builds a service.
//
// - The route below hands the page the environment and the destination's payload, and binds its
//   intents to the navigation:
//
//       readonly property Component albumPage: Component {
//           AlbumPage {
//               required property ShellStackPage route
//               environment: routes.environment
//               albumId: route.destination.payload
//               onOpenTrack: trackId => routes.navigation.pushTrack(trackId)
//           }
//       }
//
//   and destinationScreen() returns it for the destination's kindName ("album").
QtObject {
    id: routes

    required property ShellNavigation navigation
    required property AppEnvironment environment

    function sectionScreen(section) {
        return sectionPlaceholder
    }

    function destinationScreen(destination) {
        return destinationPlaceholder
    }

    // Until a section's screen lands, its root shows the section's title on an empty page.
    readonly property Component sectionPlaceholder: Component {
        SectionPlaceholderPage {
            required property ShellStackPage route
            title: routes.navigation.titleOf(route.routeSection)
        }
    }

    readonly property Component destinationPlaceholder: Component {
        SectionPlaceholderPage {
            required property ShellStackPage route
            title: ""
        }
    }
}
