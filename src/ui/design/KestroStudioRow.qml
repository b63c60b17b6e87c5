import QtQuick
import QtQuick.Layouts
import Kestro.Design

// A row of the creator's studio: artwork, title and subtitle, optional stars, and exactly the
// controls whose action the caller gives (functions, or null to leave the control out).
Item {
    id: root

    property string art
    property string title
    property string subtitle
    // Average rating, or null for no stars.
    property var ratingAvg: null
    property bool isPublic: false
    property var togglePublicAction: null // function(bool newIsPublic)
    property var editAction: null
    property var deleteAction: null
    property var openAction: null

    readonly property bool hasRating: ratingAvg !== null && ratingAvg !== undefined

    implicitWidth: row.implicitWidth + 28
    implicitHeight: row.implicitHeight + 20

    KestroSurfacePanel {
        anchors.fill: parent
        cornerRadius: 14
        fillOpacity: 0.8
        strokeOpacity: 0.06
    }

    RowLayout {
        id: row
        x: 14
        y: 10
        width: root.width - 28
        height: root.height - 20
        spacing: 12

        KestroArtView {
            art: root.art
            cornerRadius: 10
            showsShadow: true
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
        }

        Column {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            KestroText {
                objectName: "title"
                width: parent.width
                maximumLineCount: 1
                text: root.title
                size: 13
                weight: Font.Bold
            }
            KestroText {
                objectName: "subtitle"
                width: parent.width
                maximumLineCount: 1
                text: root.subtitle
                size: 11
                weight: Font.Medium
                color: KestroTokens.textMuted
            }
        }

        KestroStars {
            objectName: "stars"
            visible: root.hasRating
            size: 10
            filled: root.hasRating ? KestroFormat.starCount(Number(root.ratingAvg)) : 0
        }

        KestroVisibilityToggle {
            objectName: "visibilityToggle"
            visible: typeof root.togglePublicAction === "function"
            isPublic: root.isPublic
            disabled: false
            onChangeRequested: value => root.togglePublicAction(value)
        }

        KestroIconButton {
            objectName: "editButton"
            visible: typeof root.editAction === "function"
            iconName: "pencil"
            tint: KestroTokens.textMuted
            onClicked: () => root.editAction()
        }
        KestroIconButton {
            objectName: "deleteButton"
            visible: typeof root.deleteAction === "function"
            iconName: "trash"
            tint: KestroTokens.pink
            onClicked: () => root.deleteAction()
        }
        KestroIconButton {
            objectName: "openButton"
            visible: typeof root.openAction === "function"
            iconName: "arrow.up.right"
            tint: KestroTokens.textMuted
            onClicked: () => root.openAction()
        }
    }
}
