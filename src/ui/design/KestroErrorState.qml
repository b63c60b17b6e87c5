import QtQuick
import Kestro.Design

// A screen's failed first load: the "エラー" state (or the screen's own title) with the failure's
// text on the page colour, and a button that loads again. A screen that loads again only when it
// is shown next turns `showsRetry` off.
Rectangle {
    id: root

    property string title: "エラー"
    property string message
    property bool showsRetry: true
    signal retry()

    color: KestroTokens.background

    Column {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        spacing: 0

        KestroEmptyState {
            objectName: "errorState"
            width: parent.width
            title: root.title
            systemImage: "exclamationmark.triangle"
            message: root.message
        }
        KestroSecondaryButton {
            objectName: "retryButton"
            visible: root.showsRetry
            anchors.horizontalCenter: parent.horizontalCenter
            title: "再読み込み"
            iconName: "arrow.clockwise"
            onClicked: root.retry()
        }
    }
}
