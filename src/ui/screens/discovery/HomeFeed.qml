import QtQuick
import Kestro.Design
import Kestro.Screens

// The home feed's states under the tab chips: a short loading view while the selected tab has no
// tracks yet, its failure, or its notice (following nobody, or the following tab's failure, which
// says why). Each is as tall as it draws. With rows to show it takes no room and the page lists the
// mixed feed's rows below it. The page decides which (HomeView) and gives `state`; the message is
// the view model's. The page loads again when it is shown next.
ScreenStates {
    id: feed
    objectName: "homeFeed"

    // The following tab's failure shows as its notice, with the failure's message.
    property bool showsError: false

    errorTitle: "読み込み失敗"
    emptyTitle: "フォロー中の曲なし"
    emptySymbol: "person.2"
    emptyMessage: showsError ? errorMessage : "発見からクリエイターをフォローするとここに表示されます"

    height: state === ScreenViewModel.Loading ? 240
          : state === ScreenViewModel.Error || state === ScreenViewModel.Empty ? notice.implicitHeight
          : 0

    // What the failure or the notice takes at this width.
    KestroEmptyState {
        id: notice
        visible: false
        width: feed.width
        title: feed.state === ScreenViewModel.Error ? feed.errorTitle : feed.emptyTitle
        message: feed.state === ScreenViewModel.Error ? feed.errorMessage : feed.emptyMessage
    }
}
