import QtQuick
import Kestro.Design
import Kestro.Upload

// The visibility of the next publication, the page's own choice kept with its form: the toggle
// flips it.
Item {
    id: card

    required property UploadViewModel viewModel
    property string subtitle

    implicitHeight: Math.max(texts.implicitHeight, toggle.implicitHeight) + 28

    UploadCardBackground {
        anchors.fill: parent
        fillOpacity: 0.6
    }

    Column {
        id: texts
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: card.width - 32 - toggle.width - 12
        spacing: 2

        KestroText {
            text: "公開設定"
            size: 13
            weight: Font.Bold
        }
        KestroText {
            objectName: "visibilitySubtitle"
            width: parent.width
            wrapMode: Text.Wrap
            text: card.subtitle
            size: 12
            weight: Font.Medium
            color: KestroTokens.textMuted
        }
    }

    KestroVisibilityToggle {
        id: toggle
        objectName: "visibilityToggle"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        isPublic: card.viewModel.isPublic
        onChangeRequested: value => card.viewModel.isPublic = value
    }
}
