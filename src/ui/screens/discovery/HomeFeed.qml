import QtQuick
import Kestro.Design
import Kestro.Discovery

// The home feed's states under the tab chips: a short loading view while the selected tab has no
// tracks yet, its failure or empty notice when there is nothing to show. Otherwise it shows nothing
// and the page lists the mixed feed's rows below it. The page decides which (HomeView).
Column {
    id: feed
    objectName: "homeFeed"

    required property HomeViewModel viewModel

    signal retry()

    required property bool showsLoading
    required property bool showsError
    required property bool showsNoFollows
    readonly property bool isFollowingTab: viewModel.selectedTab === HomeViewModel.Following

    spacing: 8

    KestroLoadingView {
        objectName: "feedLoading"
        visible: feed.showsLoading
        width: feed.width
        height: 240
    }

    Column {
        objectName: "feedError"
        visible: feed.showsError
        width: feed.width

        KestroEmptyState {
            objectName: "feedErrorState"
            width: parent.width
            title: feed.isFollowingTab ? "フォロー中の曲なし" : "読み込み失敗"
            systemImage: feed.isFollowingTab ? "person.2" : "exclamationmark.triangle"
            message: feed.viewModel.errorMessage
        }
        KestroSecondaryButton {
            objectName: "retryButton"
            visible: !feed.isFollowingTab
            anchors.horizontalCenter: parent.horizontalCenter
            title: "再読み込み"
            iconName: "arrow.clockwise"
            onClicked: feed.retry()
        }
    }

    KestroEmptyState {
        objectName: "feedNoFollows"
        visible: feed.showsNoFollows
        width: feed.width
        title: "フォロー中の曲なし"
        systemImage: "person.2"
        message: "発見からクリエイターをフォローするとここに表示されます"
    }
}
