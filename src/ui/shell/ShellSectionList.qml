import QtQuick
import QtQuick.Controls.Basic
import Kestro.Shell
import Kestro.Design

// The sidebar's section rows. The rest of the sidebar (brand, library, upload card) sits around
// this list.
Column {
    id: list
    objectName: "sectionList"

    required property ShellNavigation navigation
    property bool expanded: true

    spacing: 1

    // A row's height follows the title's line, measured apart from the row so resizing the
    // column never feeds back into it.
    FontMetrics {
        id: titleMetrics
        font.family: KestroTokens.fontFamily
        font.pixelSize: 16
        font.weight: Font.Medium
    }

    Repeater {
        model: list.navigation.sidebarSections

        delegate: Item {
            id: row
            required property int section
            required property string sectionTitle
            required property string sectionIcon
            readonly property bool selected: list.navigation.section === section

            objectName: "sectionRow_" + sectionTitle
            width: list.expanded ? list.width : 40
            height: list.expanded ? Math.max(Math.ceil(titleMetrics.height), 18) + 18 : 40
            anchors.horizontalCenter: list.expanded ? undefined : parent.horizontalCenter


            Rectangle {
                anchors.fill: parent
                radius: 8
                color: row.selected ? Qt.rgba(1, 1, 1, 0.06)
                     : rowArea.containsMouse ? Qt.rgba(1, 1, 1, 0.03) : "transparent"
            }

            Rectangle {
                visible: row.selected && list.expanded
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: 3
                height: 16
                radius: 1.5
                color: KestroTokens.accent
            }

            KestroIcon {
                id: iconSlot
                objectName: "sectionIcon"
                name: row.sectionIcon
                size: list.expanded ? 15 : 16
                color: row.selected ? KestroTokens.accentLight : KestroTokens.textMuted
                x: list.expanded ? 10 + (18 - width) / 2 : (parent.width - width) / 2
                anchors.verticalCenter: parent.verticalCenter
            }

            Text {
                id: titleText
                visible: list.expanded
                anchors.left: parent.left
                anchors.leftMargin: 10 + 18 + 10
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: row.sectionTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: row.selected ? KestroTokens.textPrimary : KestroTokens.textMuted
                font.family: KestroTokens.fontFamily
                font.pixelSize: 16
                font.weight: Font.Medium
            }

            KestroPlainButton {
                id: rowArea
                objectName: "sectionButton"
                anchors.fill: parent
                helpText: row.sectionTitle
                Accessible.checkable: true
                Accessible.checked: row.selected
                onClicked: list.navigation.selectSection(row.section)
            }
        }
    }
}
