import QtQuick
import QtQuick.Controls.Basic
import Kestro.Design

// An empty page with a title, standing in for a screen that has not been built yet.
Flickable {
    id: page
    objectName: "placeholderPage"

    property string title: ""

    contentWidth: width
    contentHeight: Math.max(height, body.implicitHeight)
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    ScrollBar.vertical: KestroScrollBar {}

    Column {
        id: body
        width: page.width
        topPadding: 28
        leftPadding: 32
        rightPadding: 32
        bottomPadding: 32

        Text {
            objectName: "placeholderTitle"
            visible: text.length > 0
            width: parent.width - parent.leftPadding - parent.rightPadding
            text: page.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: KestroTokens.textPrimary
            font.family: KestroTokens.fontFamily
            font.pixelSize: 30
            font.weight: Font.Bold
        }
    }
}
