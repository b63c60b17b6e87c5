import QtQuick
import QtQuick.Controls.Basic
import Kestro.Design

// The context menu of a library row: "再生", then "詳細" while `showsOpen`, then the destructive
// "削除" while `canRemove`. One menu serves a whole list: the caller sets `row` before popping it up
// and acts on the chosen item's signal.
Menu {
    id: menu
    objectName: "rowMenu"

    property int row: -1
    property bool showsOpen: false
    property bool canRemove: false

    signal playChosen(int row)
    signal openChosen(int row)
    signal removeChosen(int row)

    padding: 5
    implicitWidth: 180

    background: Item {
        implicitWidth: 180
        KestroShadow {
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.45)
            blur: 16
            offsetY: 8
            cornerRadius: 10
        }
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: KestroTokens.surface
            border.width: 1
            border.color: KestroTokens.alpha("#ffffff", 0.10)
        }
    }

    component Choice: MenuItem {
        id: choice
        property bool destructive: false
        // A hidden choice takes no room.
        height: visible ? implicitHeight : 0
        leftPadding: 12
        rightPadding: 12
        topPadding: 7
        bottomPadding: 7
        contentItem: KestroText {
            text: choice.text
            size: 13
            weight: Font.Medium
            color: choice.destructive ? KestroTokens.pink : KestroTokens.textPrimary
        }
        background: Rectangle {
            radius: 6
            color: choice.highlighted ? KestroTokens.alpha("#ffffff", 0.08) : "transparent"
        }
    }

    Choice {
        objectName: "playChoice"
        text: "再生"
        onTriggered: menu.playChosen(menu.row)
    }
    Choice {
        objectName: "openChoice"
        visible: menu.showsOpen
        text: "詳細"
        onTriggered: menu.openChosen(menu.row)
    }
    Choice {
        objectName: "removeChoice"
        visible: menu.canRemove
        destructive: true
        text: "削除"
        onTriggered: menu.removeChosen(menu.row)
    }
}
