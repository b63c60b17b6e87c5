import QtQuick
import Kestro.Design

// A screen's failed first load on the page colour: the symbol, `title` and the failure's text,
// with a button that loads again.
Rectangle {
    id: root

    property string title
    property string message
    signal retry()

    color: KestroTokens.background

    Column {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width

        KestroEmptyState {
            objectName: "errorState"
            width: parent.width
            title: root.title
            systemImage: "exclamationmark.triangle"
            message: root.message
        }
        KestroSecondaryButton {
            objectName: "retryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            title: "再読み込み"
            iconName: "arrow.clockwise"
            onClicked: root.retry()
        }
    }
}
