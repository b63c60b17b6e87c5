import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Basic
import Kestro.App
import Kestro.Design
import Kestro.Screens
import Kestro.Studio

// Edits one of the creator's own tracks: title, genre, description and visibility; the cover
// shows read-only. Refuses a track of another profile and says when there is no track to edit,
// which is also how a failed load ends. Loads each time it comes on display, showing the loading
// state meanwhile (unsaved edits give way to the stored values); never navigates itself. Its
// states are its view model's (ScreenViewModel): loading, not found (empty), and the form or, for
// another creator's track, the refusal.
ScreenPage {
    id: page
    objectName: "studioTrackEditView"

    required property AppEnvironment environment
    required property real trackId
    signal done()
    signal openTrack(real trackId)

    viewModel: editModel
    emptyTitle: "見つかりません"
    emptySymbol: "magnifyingglass"
    emptyMessage: "楽曲が存在しないか削除されています"

    StudioTrackEditViewModel {
        id: editModel
        environment: page.environment
        trackId: page.trackId
    }

    Rectangle {
        anchors.fill: parent
        color: KestroTokens.background
    }

    KestroEmptyState {
        objectName: "forbidden"
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        visible: editModel.forbidden
        title: "編集できません"
        systemImage: "lock"
        message: "この楽曲のオーナーではありません"
    }

    Flickable {
        id: scroller
        objectName: "form"
        T.ScrollBar.vertical: KestroScrollBar {}
        anchors.fill: parent
        visible: !editModel.forbidden
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: width
        contentHeight: form.height + 40

        Column {
            id: form
            x: KestroTokens.pageMargin
            y: 20
            width: Math.max(0, Math.min(720, scroller.width) - 2 * KestroTokens.pageMargin)
            spacing: 18

            KestroText {
                text: "STUDIO"
                size: 13.5
                weight: Font.Bold
                tracking: 1.8
                color: KestroTokens.alpha(KestroTokens.accentLight, 0.9)
            }
            KestroText {
                text: "楽曲を編集"
                size: 22
                weight: Font.Black
            }
            KestroText {
                width: parent.width
                wrapMode: Text.Wrap
                text: "タイトル・ジャンル・説明・公開設定を更新できます。音声ファイルの差し替えは Web 版 Studio から行ってください。"
                size: 13
                weight: Font.Medium
                color: KestroTokens.textMuted
            }

            Item {
                objectName: "coverRow"
                visible: editModel.hasTrack
                width: parent.width
                height: coverRow.height + 32

                KestroShapePainter {
                    anchors.fill: parent
                    cornerRadius: 16
                    strokeColor: KestroTokens.alpha("#ffffff", 0.14)
                    strokeWidth: 1
                    dashPattern: [6, 4]
                }
                Row {
                    id: coverRow
                    x: 16
                    y: 16
                    spacing: 14
                    KestroArtView {
                        objectName: "cover"
                        width: 80
                        height: 80
                        art: editModel.trackArt
                        cornerRadius: 12
                        showsShadow: true
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        KestroText {
                            text: "カバー画像"
                            size: 13
                            weight: Font.Bold
                        }
                        KestroText {
                            text: "Mac 版では表示のみ（差し替えは Web）"
                            size: 12
                            weight: Font.Medium
                            color: KestroTokens.textMuted
                        }
                    }
                }
            }

            KestroText { text: "タイトル"; size: 13; weight: Font.Bold }
            KestroTextField {
                objectName: "titleField"
                width: parent.width
                placeholder: "曲名"
                text: editModel.title
                onTextEdited: editModel.title = text
            }

            KestroText { text: "ジャンル"; size: 13; weight: Font.Bold }
            KestroTextField {
                objectName: "genreField"
                width: parent.width
                placeholder: "例: Synthwave"
                text: editModel.genre
                onTextEdited: editModel.genre = text
            }

            KestroText { text: "説明（任意）"; size: 13; weight: Font.Bold }
            TextArea {
                id: descriptionEditor
                objectName: "descriptionEditor"
                width: parent.width
                // Tab moves on to the next control instead of typing a tab.
                activeFocusOnTab: true
                Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                Accessible.role: Accessible.EditableText
                Accessible.name: "説明（任意）"
                implicitHeight: Math.max(100, contentHeight + topPadding + bottomPadding)
                padding: 12
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                color: KestroTokens.textPrimary
                selectionColor: KestroTokens.alpha(KestroTokens.accent, 0.45)
                selectedTextColor: KestroTokens.textPrimary
                font.family: KestroTokens.fontFamily
                font.pixelSize: 13
                font.weight: Font.Medium
                text: editModel.description
                onTextChanged: if (text !== editModel.description) editModel.description = text
                background: Rectangle {
                    radius: 12
                    color: KestroTokens.surface
                    border.width: descriptionEditor.activeFocus ? KestroTokens.focusRingWidth : 1
                    border.color: descriptionEditor.activeFocus ? KestroTokens.focusRing : KestroTokens.alpha("#ffffff", 0.10)
                }
            }

            Item {
                objectName: "visibilityRow"
                width: parent.width
                height: visibilityContent.implicitHeight + 32

                Rectangle {
                    anchors.fill: parent
                    radius: 16
                    color: KestroTokens.alpha(KestroTokens.surface, 0.6)
                    border.width: 1
                    border.color: KestroTokens.alpha("#ffffff", 0.08)
                }
                Item {
                    id: visibilityContent
                    x: 16
                    y: 16
                    width: parent.width - 32
                    implicitHeight: Math.max(visibilityTexts.implicitHeight, visibilityToggle.implicitHeight)

                    Column {
                        id: visibilityTexts
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        KestroText { text: "公開設定"; size: 13; weight: Font.Bold }
                        KestroText {
                            text: "非公開にするとフィードに出ません"
                            size: 12
                            weight: Font.Medium
                            color: KestroTokens.textMuted
                        }
                    }
                    KestroVisibilityToggle {
                        id: visibilityToggle
                        objectName: "visibilityToggle"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        isPublic: editModel.isPublic
                        onChangeRequested: value => editModel.isPublic = value
                    }
                }
            }

            Row {
                spacing: 12
                KestroPrimaryButton {
                    objectName: "saveButton"
                    anchors.verticalCenter: parent.verticalCenter
                    title: "保存"
                    iconName: "checkmark"
                    isBusy: editModel.isSaving
                    onClicked: editModel.startSave()
                }
                KestroSecondaryButton {
                    objectName: "doneButton"
                    anchors.verticalCenter: parent.verticalCenter
                    title: "Studio に戻る"
                    tint: KestroTokens.textPrimary
                    onClicked: page.done()
                }
                KestroSecondaryButton {
                    objectName: "openTrackButton"
                    anchors.verticalCenter: parent.verticalCenter
                    title: "曲を見る"
                    tint: KestroTokens.textPrimary
                    onClicked: page.openTrack(page.trackId)
                }
            }

            Rectangle {
                objectName: "errorBox"
                visible: editModel.saveError.length > 0
                width: parent.width
                height: errorText.implicitHeight + 28
                radius: 10
                color: KestroTokens.alpha(KestroTokens.pink, 0.08)
                KestroText {
                    id: errorText
                    objectName: "errorText"
                    x: 14
                    y: 14
                    width: parent.width - 28
                    wrapMode: Text.Wrap
                    text: editModel.saveError
                    size: 12
                    weight: Font.Medium
                    color: KestroTokens.pink
                }
            }

            Rectangle {
                objectName: "savedBanner"
                visible: editModel.saved
                width: parent.width
                height: savedLabel.implicitHeight + 28
                radius: 10
                color: KestroTokens.alpha(KestroTokens.green, 0.08)
                Row {
                    id: savedLabel
                    x: 14
                    y: 14
                    spacing: 6
                    KestroIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "checkmark.circle.fill"
                        size: 13
                        color: KestroTokens.green
                    }
                    KestroText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "保存しました"
                        size: 13
                        weight: Font.DemiBold
                        color: KestroTokens.green
                    }
                }
            }
        }
    }
}
