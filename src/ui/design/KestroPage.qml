import QtQuick
import QtQuick.Templates as T
import Kestro.Design

// The scaffold of a section screen: a vertically scrolling page on the app background with an
// optional large title and subtitle above the screen's own content (the children). Without a
// title there is no header at all, subtitle or not.
Rectangle {
    id: root

    property var title: null
    property var subtitle: null
    default property alias content: contentColumn.data
    readonly property alias flickable: flick
    // The width the content is laid out in (page width less the side margins).
    readonly property real contentWidth: Math.max(0, width - 2 * KestroTokens.pageMargin)

    readonly property bool hasTitle: title !== null && title !== undefined

    color: KestroTokens.background

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: stack.height + 24 + 32
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        T.ScrollBar.vertical: KestroScrollBar {}

        Column {
            id: stack
            x: KestroTokens.pageMargin
            y: 24
            width: root.contentWidth
            spacing: 26

            KestroPageHeader {
                objectName: "pageHeader"
                visible: root.hasTitle
                width: parent.width
                title: root.title
                subtitle: root.subtitle
            }

            Column {
                id: contentColumn
                objectName: "pageContent"
                width: parent.width
            }
        }
    }
}
