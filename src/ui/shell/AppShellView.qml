import QtQuick
import QtQuick.Layouts
import Kestro.App
import Kestro.Shell
import Kestro.Design

// The main window's working surface: the top row, the sidebar column and the content column,
// whose stack mirrors the navigation state.
Item {
    id: shell
    objectName: "appShellView"

    // The composition root, handed on to the routes so every page can make its view model.
    required property AppEnvironment environment
    property SparkleUpdateBridge sparkleUpdates: null
    // Pieces that later land in their slots: the top bar (its leading 78 pt stay clear for the
    // window buttons) and the search overlay over the main row's top edge.
    property Component topBar: null
    property Component searchOverlay: null
    property bool sidebarExpanded: true

    // The shell asks the root view for the login sheet when a signed-out user needs an account.
    signal loginRequested()

    readonly property ShellNavigation navigation: nav
    readonly property Item contentStack: content.stack

    ShellNavigation {
        id: nav
    }

    Rectangle {
        anchors.fill: parent
        color: KestroTokens.background
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            id: topRow
            objectName: "shellTopRow"
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            z: 2

            Loader {
                objectName: "topBarSlot"
                anchors.fill: parent
                anchors.topMargin: 12
                anchors.leftMargin: 78
                sourceComponent: shell.topBar
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 4
        }

        RowLayout {
            id: mainRow
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Item {
                id: sidebarColumn
                objectName: "sidebarColumn"
                Layout.fillHeight: true
                Layout.preferredWidth: shell.sidebarExpanded ? 248 : 64
                clip: true
                Behavior on Layout.preferredWidth {
                    NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
                }

                Rectangle {
                    anchors.fill: parent
                    color: KestroTokens.background
                }

                ShellSectionList {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.leftMargin: shell.sidebarExpanded ? 12 : 8
                    anchors.rightMargin: anchors.leftMargin
                    anchors.topMargin: 10
                    navigation: nav
                    expanded: shell.sidebarExpanded
                }
            }

            Rectangle {
                objectName: "sidebarHairline"
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                color: KestroTokens.hairline
            }

            ShellContentStack {
                id: content
                Layout.fillWidth: true
                Layout.fillHeight: true
                navigation: nav
                environment: shell.environment
            }
        }
    }

    Loader {
        objectName: "searchOverlaySlot"
        x: mainRow.x
        y: mainRow.y
        width: mainRow.width
        height: mainRow.height
        z: 3
        sourceComponent: shell.searchOverlay
    }
}
