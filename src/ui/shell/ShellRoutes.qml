import QtQuick
import Kestro.App
import Kestro.Shell
import Kestro.Albums
import Kestro.Tracks
import Kestro.Library
import Kestro.Rooms
import Kestro.AppleMusic
import Kestro.Upload
import Kestro.Studio
import Kestro.Discovery
import Kestro.Reviews

// Which screen shows each section's root and each destination, and what its callbacks do.
// Screens never navigate themselves: every callback that opens something is bound here to a
// push (or a section change) on the navigation.
//
// How a page gets its data (every screen follows this; the album page as the example):
//
// - The page (AlbumDetailView.qml in Kestro.Albums) declares what it needs, typed, and makes
//   its own page view model from it. It reads nothing else and emits intents instead of
//   navigating:
//
//       required property AppEnvironment environment
//       required property real albumId
//       signal openTrack(real trackId)
//       AlbumDetailViewModel { id: viewModel; environment: page.environment; albumId: page.albumId }
//
// - AlbumDetailViewModel (C++, QML_ELEMENT) has
//   `Q_PROPERTY(kestro::AppEnvironment *environment ...)` and reaches its service through the
//   typed accessor (`environment->albumsService()`); the page never builds a service.
//
// - Its route (albumPage below) hands the page the environment and the destination's payload
//   and binds its intents to the navigation; destinationScreen() returns it for the
//   destination's kindName ("album"), sectionScreen() a section's root screen the same way.
QtObject {
    id: routes

    required property ShellNavigation navigation
    required property AppEnvironment environment
    // Something over the pages owns Escape now (the search, a capsule over the window).
    property bool escapeTakenAbove: false

    function sectionScreen(section) {
        switch (section) {
        case AppSection.Albums:
            return albumsScreen
        case AppSection.Library:
            return libraryScreen
        case AppSection.Follows:
            return followsScreen
        case AppSection.Rooms:
            return roomsScreen
        case AppSection.Upload:
            return uploadScreen
        case AppSection.Studio:
            return studioScreen
        case AppSection.Home:
            return homeScreen
        case AppSection.Discover:
            return discoverScreen
        case AppSection.Chart:
            return chartScreen
        case AppSection.Articles:
            return articlesScreen
        case AppSection.Reviewers:
            return reviewersScreen
        }
        return sectionPlaceholder
    }

    function destinationScreen(destination) {
        switch (destination.kindName) {
        case "album":
            return albumPage
        case "track":
            return trackPage
        case "playlist":
            return playlistPage
        case "room":
            return roomPage
        case "appleMusic":
            return appleMusicPage
        case "studioEdit":
            return studioEditPage
        case "albumArticle":
        case "playlistArticle":
            return articlePage
        case "reviewer":
            return reviewerPage
        }
        return destinationPlaceholder
    }

    readonly property Component albumsScreen: Component {
        AlbumsView {
            required property ShellStackPage route
            environment: routes.environment
            onOpenAlbum: albumId => routes.navigation.pushAlbum(albumId)
        }
    }

    readonly property Component uploadScreen: Component {
        UploadView {
            required property ShellStackPage route
            environment: routes.environment
            onCancel: routes.navigation.selectSection(AppSection.Home)
            onPublishedTrack: trackId => routes.navigation.pushTrack(trackId)
            onPublishedAlbum: albumId => routes.navigation.pushAlbum(albumId)
        }
    }

    readonly property Component albumPage: Component {
        AlbumDetailView {
            required property ShellStackPage route
            environment: routes.environment
            albumId: route.payloadId
            onOpenTrack: trackId => routes.navigation.pushTrack(trackId)
        }
    }

    readonly property Component articlesScreen: Component {
        ArticlesView {
            required property ShellStackPage route
            environment: routes.environment
            onOpenArticle: (kind, articleId) => routes.navigation.pushArticle(kind, articleId)
        }
    }

    readonly property Component articlePage: Component {
        ArticleDetailView {
            required property ShellStackPage route
            environment: routes.environment
            kind: route.kindName === "albumArticle" ? "album" : "playlist"
            articleId: route.payloadId
            onOpenAlbum: albumId => routes.navigation.pushAlbum(albumId)
            onOpenPlaylist: playlistId => routes.navigation.pushPlaylist(playlistId)
        }
    }

    readonly property Component reviewersScreen: Component {
        ReviewersView {
            required property ShellStackPage route
            environment: routes.environment
            onOpenReviewer: handle => routes.navigation.pushReviewer(handle)
            onOpenTrack: trackId => routes.navigation.pushTrack(trackId)
        }
    }

    readonly property Component reviewerPage: Component {
        ReviewerDetailView {
            required property ShellStackPage route
            environment: routes.environment
            handle: route.payloadText
            onOpenTrack: trackId => routes.navigation.pushTrack(trackId)
        }
    }

    readonly property Component trackPage: Component {
        TrackDetailView {
            id: trackView
            required property ShellStackPage route
            environment: routes.environment
            trackId: route.payloadId
            // The search ends on Escape before full screen does, and a capsule over the window
            // before either.
            escapeTakenAbove: routes.escapeTakenAbove

            Binding {
                target: trackView.route
                property: "screenHoldsEscape"
                value: trackView.holdsEscape
            }
        }
    }

    readonly property Component libraryScreen: Component {
        LibraryView {
            required property ShellStackPage route
            environment: routes.environment
            onOpenTrack: trackId => routes.navigation.pushTrack(trackId)
            onOpenPlaylist: playlistId => routes.navigation.pushPlaylist(playlistId)
            onCreatePlaylist: routes.navigation.selectSection(AppSection.Studio)
        }
    }

    readonly property Component followsScreen: Component {
        FollowsView {
            required property ShellStackPage route
            environment: routes.environment
        }
    }

    readonly property Component playlistPage: Component {
        PlaylistDetailView {
            required property ShellStackPage route
            environment: routes.environment
            playlistId: route.payloadText
            onOpenTrack: trackId => routes.navigation.pushTrack(trackId)
            onOpenAppleMusic: catalogId => routes.navigation.pushAppleMusic(catalogId)
        }
    }

    readonly property Component roomsScreen: Component {
        RoomsLobbyView {
            required property ShellStackPage route
            environment: routes.environment
            onOpenRoom: roomId => routes.navigation.pushRoom(roomId)
        }
    }

    readonly property Component roomPage: Component {
        RoomDetailView {
            required property ShellStackPage route
            environment: routes.environment
            roomId: route.payloadText
        }
    }

    readonly property Component appleMusicPage: Component {
        AppleMusicTrackDetailView {
            required property ShellStackPage route
            environment: routes.environment
            catalogId: route.payloadText
            onOpenAppleMusic: catalogId => routes.navigation.pushAppleMusic(catalogId)
            onOpenTrack: trackId => routes.navigation.pushTrack(trackId)
        }
    }

    readonly property Component studioScreen: Component {
        StudioView {
            required property ShellStackPage route
            environment: routes.environment
            onOpenTrack: trackId => routes.navigation.pushTrack(trackId)
            onEditTrack: trackId => routes.navigation.pushStudioEdit(trackId)
            onOpenPlaylist: playlistId => routes.navigation.pushPlaylist(playlistId)
            onUpload: routes.navigation.selectSection(AppSection.Upload)
            onBrowseArticles: routes.navigation.selectSection(AppSection.Articles)
        }
    }

    readonly property Component studioEditPage: Component {
        StudioTrackEditView {
            required property ShellStackPage route
            environment: routes.environment
            trackId: route.payloadId
            onDone: routes.navigation.popToRoot()
            onOpenTrack: trackId => routes.navigation.pushTrack(trackId)
        }
    }

    // The signed-in landing page.
    readonly property Component homeScreen: Component {
        HomeView {
            required property ShellStackPage route
            environment: routes.environment
            onOpenTrack: trackId => routes.navigation.pushTrack(trackId)
            onOpenAppleMusic: catalogId => routes.navigation.pushAppleMusic(catalogId)
            onOpenPlaylist: playlistId => routes.navigation.pushPlaylist(playlistId)
            onOpenDiscover: routes.navigation.selectSection(AppSection.Discover)
            onOpenChart: routes.navigation.selectSection(AppSection.Chart)
        }
    }

    readonly property Component discoverScreen: Component {
        DiscoverView {
            required property ShellStackPage route
            environment: routes.environment
            onOpenTrack: trackId => routes.navigation.pushTrack(trackId)
            onOpenPlaylist: playlistId => routes.navigation.pushPlaylist(playlistId)
            onOpenAppleMusic: catalogId => routes.navigation.pushAppleMusic(catalogId)
        }
    }

    readonly property Component chartScreen: Component {
        ChartView {
            required property ShellStackPage route
            environment: routes.environment
            onOpenTrack: trackId => routes.navigation.pushTrack(trackId)
            onOpenAppleMusic: catalogId => routes.navigation.pushAppleMusic(catalogId)
        }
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
