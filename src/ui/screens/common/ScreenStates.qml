import QtQuick
import Kestro.Design
import Kestro.Screens

// Draws a page's state as its view model tells it: the spinner while the first load runs, the
// failure with a retry that loads again (none with `showsRetry` off: the page loads again when
// it is shown next), the empty state, or the page's content (the children given to it). A page
// whose content shows its own empty rows sets `emptyShowsContent`. Pages get it through
// ScreenPage; a section of a page with states of its own (a feed under its tabs) gives `state`,
// `errorMessage` and `onRetry` itself instead of a view model.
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
    // The failure's retry; by default the view model's load again.
    signal retry()
    onRetry: if (viewModel) viewModel.startLoad()
    property string errorTitle: "エラー"
    property string emptyTitle
    property string emptySymbol: "tray"
    // null means no message line.
    property var emptyMessage: null
    property bool emptyShowsContent: false
    property bool showsRetry: true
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

    KestroErrorState {
        objectName: "error"
        anchors.fill: parent
        visible: states.state === ScreenViewModel.Error
        title: states.errorTitle
        message: states.errorMessage
        showsRetry: states.showsRetry
        onRetry: states.retry()
    }

    Rectangle {
        objectName: "empty"
        anchors.fill: parent
        visible: states.state === ScreenViewModel.Empty && !states.emptyShowsContent
        color: KestroTokens.background

        KestroEmptyState {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            title: states.emptyTitle
            systemImage: states.emptySymbol
            message: states.emptyMessage
        }
    }

    Item {
        id: contentArea
        anchors.fill: parent
        visible: states.showsContent
    }
}
