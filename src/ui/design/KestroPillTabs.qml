import QtQuick
import QtQuick.Templates as T
import Kestro.Design

// A segmented switch of text tabs in one capsule. Highlights the tab at `selection` (none when it
// matches no index) and emits `select(index)` for every press, also of the selected tab.
Item {
    id: root

    property list<string> titles
    property int selection: -1

    signal select(int index)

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
            model: root.titles.length
            T.AbstractButton {
                id: tab
                required property int index
                readonly property bool highlighted: root.selection === index
                objectName: "tab" + index
                anchors.verticalCenter: parent.verticalCenter
                focusPolicy: Qt.NoFocus
                hoverEnabled: false
                leftPadding: 14
                rightPadding: 14
                topPadding: 8
                bottomPadding: 8
                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                onClicked: root.select(index)

                contentItem: KestroText {
                    text: root.titles[tab.index]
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
