import QtQuick
import QtQuick.Templates as T
import Kestro.Design
import Kestro.Upload

// The album form: title, genre tags, the tracks (new files and the user's own uploaded ones),
// the cover, visibility, creation origin, the publish and cancel buttons, and the outcome.
Column {
    id: form

    required property UploadViewModel viewModel
    required property UploadPageState pageState

    spacing: 18

    UploadFieldLabel {
        title: "アルバムタイトル"
    }

    KestroTextField {
        objectName: "albumTitleField"
        width: form.width
        placeholder: "アルバムのタイトル"
        text: form.viewModel.albumDraft.title
        onTextEdited: form.viewModel.albumDraft.title = text
    }

    UploadTagsSection {
        width: form.width
        viewModel: form.viewModel
        hint: "収録曲のタグから自動集約。曲ごとのタグがあればそちらを優先します"
    }

    UploadFieldLabel {
        title: "収録曲"
    }

    // Opens the audio picker for several files; files dragged onto it are not taken.
    KestroButtonBase {
        objectName: "addFilesBox"
        accessibleLabel: "オーディオファイルを追加"
        width: form.width
        padding: 22
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        onClicked: form.pageState.isAudioImporterPresented = true

        contentItem: Column {
            spacing: 4

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6

                KestroIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "plus"
                    size: 12
                }
                KestroText {
                    objectName: "addFilesTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: form.viewModel.isReadingMeta ? "メタデータを読み取り中..." : "オーディオファイルを追加"
                    size: 13
                    weight: Font.Bold
                }
            }
            KestroText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "ドラッグ&ドロップ、またはクリックして選択(複数可)。タグ情報があれば自動入力します"
                size: 12
                weight: Font.Medium
                color: KestroTokens.textMuted
            }
        }

        background: KestroShapePainter {
            cornerRadius: 16
            strokeWidth: 1
            strokeColor: KestroTokens.alpha("#ffffff", 0.14)
            dashPattern: [6, 4]
        }
    }

    UploadLibraryPicker {
        objectName: "libraryPicker"
        width: form.width
        viewModel: form.viewModel
    }

    Column {
        objectName: "albumTrackList"
        visible: form.viewModel.albumDraft.tracks.count > 0
        width: form.width
        spacing: 6

        Repeater {
            model: form.viewModel.albumDraft.tracks

            UploadAlbumTrackRow {
                width: form.width
                viewModel: form.viewModel
            }
        }
    }

    UploadAlbumCoverSection {
        width: form.width
        viewModel: form.viewModel
        pageState: form.pageState
    }

    UploadVisibilityCard {
        width: form.width
        viewModel: form.viewModel
        subtitle: "アルバムと収録曲に同じ公開設定を適用します"
    }

    UploadCreationOriginCard {
        width: form.width
        viewModel: form.viewModel
    }

    Row {
        spacing: 12

        KestroPrimaryButton {
            objectName: "publishAlbumButton"
            anchors.verticalCenter: parent.verticalCenter
            title: "アルバムを公開"
            iconName: "arrow.up.circle.fill"
            isBusy: form.viewModel.isUploading || form.viewModel.isReadingMeta
            onClicked: {
                if (form.viewModel.mode === UploadViewModel.Album)
                    form.viewModel.startPublishAlbum(form.viewModel.isPublic)
                else
                    form.viewModel.startPublishTrack(form.viewModel.isPublic)
            }
        }
        KestroSecondaryButton {
            objectName: "albumCancelButton"
            anchors.verticalCenter: parent.verticalCenter
            title: "キャンセル"
            tint: KestroTokens.textMuted
            onClicked: form.pageState.cancelRequested()
        }
    }

    UploadBanners {
        width: form.width
        viewModel: form.viewModel
        pageState: form.pageState
    }
}
