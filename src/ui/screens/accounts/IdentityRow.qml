import QtQuick
import Kestro.Design

// One sign-in method of the account: a round badge with its mark, the title, the state line
// and, for providers, the control that links or unlinks it.
Item {
    id: row

    property string title
    property string subtitle
    property Component mark
    // The trailing control, if the row has one.
    property Component trailing

    implicitWidth: 420
    implicitHeight: Math.max(36, texts.implicitHeight, trailingLoader.implicitHeight) + 24

    Rectangle {
        id: badge
        x: 18
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        radius: 18
        color: Qt.rgba(1, 1, 1, 0.06)
        Loader {
            anchors.centerIn: parent
            sourceComponent: row.mark
        }
    }

    Column {
        id: texts
        anchors.left: badge.right
        anchors.leftMargin: 12
        anchors.right: trailingLoader.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        KestroText {
            objectName: "title"
            width: parent.width
            text: row.title
            size: 13
            weight: Font.Bold
            maximumLineCount: 1
        }
        KestroText {
            objectName: "subtitle"
            width: parent.width
            text: row.subtitle
            size: 12
            weight: Font.Medium
            color: KestroTokens.textMuted
            maximumLineCount: 1
            elide: Text.ElideMiddle
        }
    }

    Loader {
        id: trailingLoader
        objectName: "trailing"
        anchors.right: parent.right
        anchors.rightMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: row.trailing
    }
}
