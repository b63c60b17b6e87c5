import QtQuick
import Kestro.Design

// A failed first load of a reviewer or article screen: "エラー" with the failure's text, centred on
// the page colour. There is no retry control: the screen loads again the next time it is shown.
Rectangle {
    id: root

    property string message

    color: KestroTokens.background

    KestroEmptyState {
        objectName: "errorState"
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        title: "エラー"
        systemImage: "exclamationmark.triangle"
        message: root.message
    }
}
