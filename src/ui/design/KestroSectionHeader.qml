import QtQuick
import QtQuick.Layouts
import Kestro.Design

// The title row above one section: an optional icon tile, the title, and at the trailing end a
// text button (when `trailingActionTitle` is given with `showsTrailingButton`; it emits
// `trailingActionTriggered`) or else a label. Optional texts are null when absent.
RowLayout {
    id: root

    property string title
    property var systemImage: null
    property var trailing: null
    property var trailingActionTitle: null
    property bool showsTrailingButton: false

    signal trailingActionTriggered()

    function present(value) { return value !== null && value !== undefined }
    readonly property bool showsButton: present(trailingActionTitle) && showsTrailingButton
    readonly property bool showsLabel: !showsButton && present(trailing)

    spacing: 10

    RowLayout {
        spacing: 10
        Layout.alignment: Qt.AlignVCenter

        Item {
            objectName: "iconTile"
            visible: root.present(root.systemImage)
            implicitWidth: 32
            implicitHeight: 32
            Rectangle {
                anchors.fill: parent
                radius: 10
                color: KestroTokens.alpha("#ffffff", 0.04)
                border.width: 1
                border.color: KestroTokens.alpha("#ffffff", 0.08)
            }
            KestroIcon {
                anchors.centerIn: parent
                name: root.present(root.systemImage) ? String(root.systemImage) : ""
                size: 13
                color: KestroTokens.accentLight
            }
        }
        KestroText {
            objectName: "title"
            text: root.title
            size: 15
            weight: Font.Black
        }
    }

    Item { Layout.fillWidth: true; implicitWidth: 8 }

    KestroButtonBase {
        id: trailingButton
        objectName: "trailingButton"
        visible: root.showsButton
        padding: 0
        focusRingRadius: 4
        implicitWidth: implicitContentWidth
        implicitHeight: implicitContentHeight
        Layout.alignment: Qt.AlignVCenter
        text: root.showsButton ? String(root.trailingActionTitle) : ""
        onClicked: root.trailingActionTriggered()
        contentItem: KestroText {
            text: trailingButton.text
            size: 12
            weight: Font.Bold
            color: KestroTokens.accentLight
        }
    }

    KestroText {
        objectName: "trailingLabel"
        visible: root.showsLabel
        Layout.alignment: Qt.AlignVCenter
        text: root.showsLabel ? String(root.trailing) : ""
        size: 11
        weight: Font.Medium
        color: KestroTokens.textMuted
    }
}
