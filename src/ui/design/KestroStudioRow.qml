import QtQuick
import QtQuick.Layouts
import Kestro.Design

// A row of the creator's studio: artwork, title and subtitle, optional stars, and exactly the
// controls the caller asks for: each `shows…` flag adds its control and its signal reports the
// press.
Item {
    id: root

    property string art
    property string title
    property string subtitle
    // Average rating, or null for no stars.
    property var ratingAvg: null
    property bool isPublic: false
    property bool showsVisibilityToggle: false
    property bool showsEdit: false
    property bool showsDelete: false
    property bool showsOpen: false

    signal visibilityChangeRequested(bool isPublic)
    signal editRequested()
    signal deleteRequested()
    signal openRequested()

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
            visible: root.showsVisibilityToggle
            isPublic: root.isPublic
            disabled: false
            accessibleLabel: root.title
            onChangeRequested: value => root.visibilityChangeRequested(value)
        }

        KestroIconButton {
            objectName: "editButton"
            visible: root.showsEdit
            iconName: "pencil"
            tint: KestroTokens.textMuted
            accessibleLabel: "編集"
            onClicked: root.editRequested()
        }
        KestroIconButton {
            objectName: "deleteButton"
            visible: root.showsDelete
            iconName: "trash"
            tint: KestroTokens.pink
            accessibleLabel: "削除"
            onClicked: root.deleteRequested()
        }
        KestroIconButton {
            objectName: "openButton"
            visible: root.showsOpen
            iconName: "arrow.up.right"
            tint: KestroTokens.textMuted
            accessibleLabel: "開く"
            onClicked: root.openRequested()
        }
    }
}
