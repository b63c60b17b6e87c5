import QtQuick
import QtQuick.Templates as T
import Kestro.Design
import Kestro.Upload

// The genre tags of either form: the tags detected in the picked files, the whole catalogue,
// the chosen tags neither of them shows, and a field for a tag of the user's own. Every chip
// turns its tag on or off.
Column {
    id: section

    required property UploadViewModel viewModel
    property string hint

    spacing: 8

    UploadFieldLabel {
        title: "ジャンル"
    }

    KestroText {
        objectName: "tagsHint"
        width: section.width
        wrapMode: Text.Wrap
        text: section.hint
        size: 12
        weight: Font.Medium
        color: KestroTokens.textMuted
    }

    KestroText {
        objectName: "noDetectedTags"
        visible: section.viewModel.tagChoice.autoDetectedTags.length === 0
        width: section.width
        wrapMode: Text.Wrap
        text: "ファイルにジャンルタグがありません。下のチップで選んでください"
        size: 12
        weight: Font.Medium
        color: KestroTokens.textFaint
    }

    Rectangle {
        objectName: "detectedBox"
        visible: section.viewModel.tagChoice.autoDetectedTags.length > 0
        width: section.width
        height: detectedColumn.implicitHeight + 24
        radius: 12
        color: KestroTokens.alpha(KestroTokens.green, 0.06)
        border.width: 1
        border.color: KestroTokens.alpha(KestroTokens.green, 0.28)

        Column {
            id: detectedColumn
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 8

            KestroText {
                text: "ファイルから検出"
                size: 11
                weight: Font.Bold
                color: KestroTokens.green
            }

            KestroChipFlowLayout {
                width: parent.width
                spacing: 8

                Repeater {
                    visible: false
                    model: section.viewModel.tagChoice.autoDetectedTags

                    UploadTagChip {
                        required property string modelData
                        objectName: "detectedChip"
                        title: "#" + modelData
                        selected: section.viewModel.tagChoice.tags.indexOf(modelData) >= 0
                        onClicked: section.viewModel.tagChoice.toggleTag(modelData)
                    }
                }
            }
        }
    }

    KestroText {
        text: "カタログ（タップでオン／オフ）"
        size: 11
        weight: Font.Bold
        color: KestroTokens.textMuted
    }

    KestroChipFlowLayout {
        objectName: "catalogue"
        width: section.width
        spacing: 8

        Repeater {
            visible: false
            model: section.viewModel.tagChoice.genreCatalog

            UploadTagChip {
                required property string modelData
                objectName: "catalogueChip"
                title: section.viewModel.tagChoice.autoDetectedTags.indexOf(modelData) >= 0
                       ? "#" + modelData : section.viewModel.tagChoice.genreDisplayName(modelData)
                selected: section.viewModel.tagChoice.tags.indexOf(modelData) >= 0
                onClicked: section.viewModel.tagChoice.toggleTag(modelData)
            }
        }

        // A tag the user added that no chip above shows: chosen, and a click takes it off.
        Repeater {
            visible: false
            model: section.viewModel.tagChoice.customTags

            UploadTagChip {
                required property string modelData
                objectName: "customChip"
                title: "#" + modelData
                selected: true
                onClicked: section.viewModel.tagChoice.toggleTag(modelData)
            }
        }
    }

    KestroButtonBase {
        objectName: "showCustomTagButton"
        accessibleLabel: "+ その他を追加（任意）"
        visible: !section.viewModel.showCustomTagField
        padding: 0
        implicitWidth: implicitContentWidth
        implicitHeight: implicitContentHeight
        onClicked: section.viewModel.showCustomTagField = true
        contentItem: KestroText {
            text: "+ その他を追加（任意）"
            size: 12
            weight: Font.Bold
            color: KestroTokens.textMuted
        }
    }

    Row {
        visible: section.viewModel.showCustomTagField
        spacing: 8

        KestroTextField {
            objectName: "customTagField"
            anchors.verticalCenter: parent.verticalCenter
            placeholder: "例: k-pop"
            text: section.viewModel.customTagDraft
            onTextEdited: section.viewModel.customTagDraft = text
        }

        KestroButtonBase {
            objectName: "addCustomTagButton"
            accessibleLabel: "追加"
            anchors.verticalCenter: parent.verticalCenter
            padding: 0
            implicitWidth: implicitContentWidth
            implicitHeight: implicitContentHeight
            onClicked: section.viewModel.addCustomTagDraft()
            contentItem: KestroText {
                text: "追加"
                size: 12
                weight: Font.Bold
                color: KestroTokens.accentLight
            }
        }
    }
}
