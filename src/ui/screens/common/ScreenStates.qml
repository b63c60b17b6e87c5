import QtQuick
import Kestro.Design
import Kestro.Screens

// Draws a page's state as its view model tells it: the spinner while the first load runs, the
// failure (its title, the warning symbol and the message; nothing to press, since the page loads
// again when it is shown next), the empty state, or the page's content (the children given to
// it). A page whose content shows its own empty rows sets `emptyShowsContent`. Pages get it
// through ScreenPage; a section of a page with states of its own (a feed under its tabs) gives
// `state` itself.
//
//     ScreenStates {
//         anchors.fill: parent
//         viewModel: pageModel
//         emptyTitle: "まだありません"
//         ListView { anchors.fill: parent; model: pageModel.rows }
//     }
Item {
    id: states

    property ScreenViewModel viewModel: null
    property string errorTitle: "エラー"
    property string emptyTitle
    property string emptySymbol: "tray"
    // null means no message line.
    property var emptyMessage: null
    property bool emptyShowsContent: false
    default property alias content: contentArea.data

    property int state: viewModel ? viewModel.state : ScreenViewModel.Loading
    property string errorMessage: viewModel ? viewModel.errorMessage : ""
    readonly property bool showsContent: state === ScreenViewModel.Content
                                         || (emptyShowsContent && state === ScreenViewModel.Empty)

    KestroLoadingView {
        objectName: "loading"
        anchors.fill: parent
        visible: states.state === ScreenViewModel.Loading
    }

    // A failed first load and an empty page draw alike: a title, a symbol and a message over the
    // page's background, nothing to press.
    component StateBoard: Rectangle {
        id: boardArea

        // The name of the title, symbol and message block, for a test to find it by.
        property string boardName
        property alias title: board.title
        property alias systemImage: board.systemImage
        property alias message: board.message

        anchors.fill: parent
        color: KestroTokens.background

        KestroEmptyState {
            id: board
            objectName: boardArea.boardName
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
        }
    }

    StateBoard {
        objectName: "error"
        boardName: "errorState"
        visible: states.state === ScreenViewModel.Error
        title: states.errorTitle
        systemImage: "exclamationmark.triangle"
        message: states.errorMessage
    }

    StateBoard {
        objectName: "empty"
        visible: states.state === ScreenViewModel.Empty && !states.emptyShowsContent
        title: states.emptyTitle
        systemImage: states.emptySymbol
        message: states.emptyMessage
    }

    Item {
        id: contentArea
        anchors.fill: parent
        visible: states.showsContent
    }
}
