import QtQuick
import QtQuick.Templates as T
import Kestro.Design
import Kestro.Upload

// The last element of both forms: the outcome of the latest publication (with the way to the
// published track or album) and the form's error, each only while it has a text, success first.
Column {
    id: banners

    required property UploadViewModel viewModel
    required property UploadPageState pageState

    spacing: 18

    Item {
        objectName: "successBanner"
        visible: banners.viewModel.message.length > 0
        width: banners.width
        implicitHeight: Math.max(successText.implicitHeight, openButtons.implicitHeight) + 28

        UploadTintedBox {
            anchors.fill: parent
            tint: KestroTokens.green
        }

        KestroIcon {
            id: check
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            name: "checkmark.circle.fill"
            size: 13
            color: KestroTokens.green
        }

        KestroText {
            id: successText
            objectName: "successMessage"
            anchors.left: check.right
            anchors.leftMargin: 8
            anchors.right: openButtons.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            wrapMode: Text.Wrap
            text: banners.viewModel.message
            size: 13
            weight: Font.Medium
            color: KestroTokens.green
        }

        Row {
            id: openButtons
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            KestroButtonBase {
                objectName: "openTrackButton"
                accessibleLabel: "曲を見る"
                visible: banners.viewModel.hasPublishedTrack
                padding: 0
                implicitWidth: implicitContentWidth
                implicitHeight: implicitContentHeight
                onClicked: banners.pageState.openTrackRequested(banners.viewModel.publishedTrackID)
                contentItem: KestroText {
                    text: "曲を見る"
                    size: 12
                    weight: Font.Bold
                    color: KestroTokens.accentLight
                }
            }

            KestroButtonBase {
                objectName: "openAlbumButton"
                accessibleLabel: "アルバムページを開く"
                visible: banners.viewModel.hasPublishedAlbum
                padding: 0
                implicitWidth: implicitContentWidth
                implicitHeight: implicitContentHeight
                onClicked: banners.pageState.openAlbumRequested(banners.viewModel.publishedAlbumID)
                contentItem: KestroText {
                    text: "アルバムページを開く"
                    size: 12
                    weight: Font.Bold
                    color: KestroTokens.accentLight
                }
            }
        }
    }

    Item {
        objectName: "errorBanner"
        visible: banners.viewModel.errorMessage.length > 0
        width: banners.width
        implicitHeight: errorText.implicitHeight + 28

        UploadTintedBox {
            anchors.fill: parent
            tint: KestroTokens.pink
        }

        KestroText {
            id: errorText
            objectName: "errorMessage"
            x: 14
            y: 14
            width: parent.width - 28
            wrapMode: Text.Wrap
            text: banners.viewModel.errorMessage
            size: 13
            weight: Font.Medium
            color: KestroTokens.pink
        }
    }
}
