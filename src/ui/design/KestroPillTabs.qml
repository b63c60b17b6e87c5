import QtQuick
import Kestro.Design

// A segmented switch of text tabs in one capsule. Highlights the tab at `selection` (none when it
// matches no index) and emits `select(index)` for every press, also of the selected tab. Each tab
// takes focus by Tab; Left and Right move the focus along the tabs.
Item {
    id: root

    property list<string> titles
    property int selection: -1

    signal select(int index)

    function focusTab(index) {
        const tab = tabs.itemAt(index)
        if (tab)
            tab.forceActiveFocus(Qt.TabFocusReason)
    }

    implicitWidth: row.implicitWidth + 8
    implicitHeight: Math.max(row.implicitHeight, 0) + 8

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: KestroTokens.surface
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: "transparent"
            border.width: 1
            border.color: KestroTokens.hairline
        }
    }

    Row {
        id: row
        x: 4
        y: 4
        spacing: 4

        Repeater {
            id: tabs
            model: root.titles.length
            KestroButtonBase {
                id: tab
                required property int index
                readonly property bool highlighted: root.selection === index
                objectName: "tab" + index
                // Centred by position, not by an anchor: a Repeater's item outlives its parent for a moment
                // when it is taken away, and an anchor would read the missing parent.
                y: parent ? (parent.height - height) / 2 : 0
                text: root.titles[tab.index]
                Accessible.role: Accessible.PageTab
                Accessible.checkable: true
                Accessible.checked: tab.highlighted
                Keys.onLeftPressed: root.focusTab(tab.index - 1)
                Keys.onRightPressed: root.focusTab(tab.index + 1)
                leftPadding: 14
                rightPadding: 14
                topPadding: 8
                bottomPadding: 8
                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                onClicked: root.select(index)

                contentItem: KestroText {
                    text: tab.text
                    size: 12.5
                    weight: Font.Bold
                    color: tab.highlighted ? KestroTokens.textPrimary : KestroTokens.textMuted
                }
                background: Rectangle {
                    visible: tab.highlighted
                    radius: height / 2
                    color: KestroTokens.alpha("#ffffff", 0.08)
                }
            }
        }
    }
}
