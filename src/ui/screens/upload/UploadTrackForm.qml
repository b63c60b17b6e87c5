import QtQuick
import QtQuick.Templates as T
import Kestro.Design
import Kestro.Upload

// The single-track form: the audio file, its cover, title, genre tags, description, lyrics,
// visibility, creation origin, the publish and cancel buttons, and the outcome.
Column {
    id: form

    required property UploadViewModel viewModel
    required property UploadPageState pageState

    readonly property bool hasAudioFile: String(form.viewModel.trackDraft.localFileURL).length > 0

    spacing: 18

    // Opens the audio picker; files dragged onto it are not taken.
    KestroButtonBase {
        id: audioZone
        objectName: "audioZone"
        accessibleLabel: "オーディオファイルを選択"
        width: form.width
        leftPadding: 18
        rightPadding: 18
        topPadding: 36
        bottomPadding: 36
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        onClicked: form.pageState.isAudioImporterPresented = true

        contentItem: Column {
            spacing: 10

            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 48
                height: 48

                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: KestroTokens.alpha(KestroTokens.accent, 0.12)
                    border.width: 1
                    border.color: KestroTokens.alpha(KestroTokens.accent, 0.30)
                }
                KestroIcon {
                    anchors.centerIn: parent
                    name: "music.note"
                    size: 20
                    color: KestroTokens.accentLight
                }
            }

            KestroText {
                objectName: "audioTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: form.viewModel.isReadingMeta && form.hasAudioFile
                      ? "メタデータを読み取り中..."
                      : (form.viewModel.trackDraft.displayFileName.length > 0 ? form.viewModel.trackDraft.displayFileName
                                                                    : "オーディオファイルをドラッグ&ドロップ")
                size: 14
                weight: Font.Bold
            }

            KestroText {
                objectName: "audioSubtitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "MP3 / WAV / FLAC ・ 最大200MB"
                      + (form.viewModel.trackDraft.durationSeconds >= 1
                         ? " ・ " + KestroFormat.durationText(form.viewModel.trackDraft.durationSeconds) : "")
                size: 12
                weight: Font.Medium
                color: KestroTokens.textMuted
            }
        }

        background: Item {
            Rectangle {
                anchors.fill: parent
                radius: 20
                color: KestroTokens.alpha(KestroTokens.accent, 0.04)
            }
            KestroShapePainter {
                anchors.fill: parent
                cornerRadius: 20
                strokeWidth: 1.2
                strokeColor: KestroTokens.alpha(KestroTokens.accent, 0.35)
                dashPattern: [7, 5]
            }
        }
    }

    UploadFieldLabel {
        title: "カバー画像"
        isRequired: true
    }

    KestroButtonBase {
        objectName: "coverCard"
        accessibleLabel: "カバー画像を選択"
        width: form.width
        padding: 16
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        onClicked: form.pageState.isCoverImporterPresented = true

        contentItem: Row {
            spacing: 16

            UploadCoverThumbnail {
                objectName: "coverThumbnail"
                width: 80
                height: 80
                anchors.verticalCenter: parent.verticalCenter
                source: form.viewModel.trackDraft.coverLocalURL
                cornerRadius: 12
                fillColor: KestroTokens.background
                borderColor: KestroTokens.alpha("#ffffff", 0.08)

                KestroIcon {
                    objectName: "coverPlaceholder"
                    anchors.centerIn: parent
                    visible: !parent.loaded
                    name: "photo"
                    size: 22
                    color: KestroTokens.textMuted
                }
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 80 - parent.spacing
                spacing: 4

                KestroText {
                    objectName: "coverName"
                    width: parent.width
                    maximumLineCount: 1
                    text: form.viewModel.trackDraft.coverDisplayName.length > 0 ? form.viewModel.trackDraft.coverDisplayName : "画像を選択"
                    size: 13
                    weight: Font.Bold
                }
                KestroText {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "PNG / JPG ・ 音声に埋め込みカバーがあれば自動入力されます"
                    size: 12
                    weight: Font.Medium
                    color: KestroTokens.textMuted
                }
            }
        }

        background: KestroShapePainter {
            cornerRadius: 16
            strokeWidth: 1
            strokeColor: KestroTokens.alpha("#ffffff", 0.14)
            dashPattern: [6, 4]
        }
    }

    UploadFieldLabel {
        title: "タイトル"
    }

    KestroTextField {
        objectName: "titleField"
        width: form.width
        placeholder: "楽曲のタイトル"
        text: form.viewModel.trackDraft.title
        onTextEdited: form.viewModel.trackDraft.title = text
    }

    UploadTagsSection {
        width: form.width
        viewModel: form.viewModel
        hint: "音声ファイルのジャンルタグから自動検出します。チップで確認・調整できます"
    }

    UploadFieldLabel {
        title: "説明"
        isOptional: true
    }

    UploadMultilineEditor {
        objectName: "descriptionEditor"
        accessibleName: "説明"
        width: form.width
        placeholder: "制作の背景、こだわったポイントなど"
        minHeight: 96
        text: form.viewModel.trackDraft.description
        onEdited: text => form.viewModel.trackDraft.description = text
    }

    UploadFieldLabel {
        title: "歌詞"
        isOptional: true
    }

    UploadMultilineEditor {
        objectName: "lyricsEditor"
        accessibleName: "歌詞"
        width: form.width
        placeholder: "音声タグに歌詞があれば自動入力されます。編集すると手動入力として保存されます"
        minHeight: 140
        text: form.viewModel.trackDraft.lyricsText
        onEdited: text => form.viewModel.trackDraft.editLyrics(text)
    }

    UploadVisibilityCard {
        width: form.width
        viewModel: form.viewModel
        subtitle: "非公開にすると Discover やチャートに出ません"
    }

    UploadCreationOriginCard {
        width: form.width
        viewModel: form.viewModel
    }

    Row {
        spacing: 12

        KestroPrimaryButton {
            objectName: "publishButton"
            anchors.verticalCenter: parent.verticalCenter
            title: "公開する"
            iconName: "arrow.up.circle.fill"
            isBusy: form.viewModel.isUploading || form.viewModel.isReadingMeta
            onClicked: form.viewModel.startPublishTrack(form.viewModel.isPublic)
        }
        KestroSecondaryButton {
            objectName: "cancelButton"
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
