import QtQuick
import Kestro.Design
import Kestro.Screens

// The page every screen is built on: it loads its view model while it is shown (startLoad() as it
// comes on display, cancelLoad() as it leaves; the model's shown() and hidden() follow) and draws
// the model's state, the spinner, the failure, the empty state or the page's content (the
// children given to it), through ScreenStates.
//
//     ScreenPage {
//         id: page
//         required property AppEnvironment environment
//         viewModel: albums
//         emptyTitle: "まだありません"
//         AlbumsViewModel { id: albums; environment: page.environment }
//         KestroPage { anchors.fill: parent; ... }
//     }
//
// A page under the top of the shell's stack may be taken out of the window while hidden; it keeps
// its state and loads again only when shown again.
Item {
    id: page

    required property ScreenViewModel viewModel
    property alias errorTitle: states.errorTitle
    property alias emptyTitle: states.emptyTitle
    property alias emptySymbol: states.emptySymbol
    property alias emptyMessage: states.emptyMessage
    property alias emptyShowsContent: states.emptyShowsContent
    // Whether the content shows (not the spinner, the failure or the empty state).
    readonly property alias showsContent: states.showsContent
    default property alias content: states.content

    onVisibleChanged: visible ? viewModel.startLoad() : viewModel.cancelLoad()
    Component.onCompleted: if (visible) viewModel.startLoad()

    ScreenStates {
        id: states
        anchors.fill: parent
        viewModel: page.viewModel
    }
}
