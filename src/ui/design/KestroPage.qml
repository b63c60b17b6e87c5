import QtQuick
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
    readonly property real contentWidth: Math.max(0, width - 68)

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

        Column {
            id: stack
            x: 34
            y: 24
            width: root.contentWidth
            spacing: 26

            Column {
                objectName: "pageHeader"
                visible: root.hasTitle
                width: parent.width
                spacing: 6

                KestroText {
                    objectName: "pageTitle"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: root.hasTitle ? String(root.title) : ""
                    size: 20
                    weight: Font.Black
                    tracking: -0.2
                }
                KestroText {
                    objectName: "pageSubtitle"
                    visible: root.subtitle !== null && root.subtitle !== undefined
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: visible ? String(root.subtitle) : ""
                    size: 12.5
                    weight: Font.Medium
                    color: KestroTokens.textMuted
                }
            }

            Column {
                id: contentColumn
                objectName: "pageContent"
                width: parent.width
            }
        }
    }
}
