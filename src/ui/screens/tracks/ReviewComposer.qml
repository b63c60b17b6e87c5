import QtQuick
import QtQuick.Controls.Basic
import Kestro.Design

// The review form of a track page: one to five stars, a short text (the counter stops at the
// limit), the post button, and under it the page's one line of action errors.
Item {
    id: composer

    property int rating: 0
    property string body: ""
    property string counterText: "0/280"
    property bool canSubmit: false
    // Empty when there is none.
    property string actionError: ""

    signal ratingChosen(int rating)
    signal bodyEdited(string text)
    signal submit()

    implicitHeight: column.implicitHeight + 36

    KestroCardBackground {
        anchors.fill: parent
    }

    Column {
        id: column
        x: 18
        y: 18
        width: parent.width - 36
        spacing: 10

        KestroText {
            text: "この曲を評価"
            size: 13
            weight: Font.Bold
        }
        KestroText {
            width: parent.width
            wrapMode: Text.Wrap
            text: "短いレビューで感想を残せます（280字まで）"
            size: 11
            weight: Font.Medium
            color: KestroTokens.textMuted
        }

        Row {
            objectName: "ratingPicker"
            spacing: 4

            Repeater {
                model: 5
                delegate: KestroButtonBase {
                    id: star
                    required property int index
                    readonly property int value: index + 1
                    objectName: "ratingStar" + value
                    padding: 0
                    implicitWidth: implicitContentWidth
                    implicitHeight: implicitContentHeight
                    focusRingRadius: 4
                    accessibleLabel: value + "つ星"
                    onClicked: composer.ratingChosen(value)
                    contentItem: KestroIcon {
                        name: "star.fill"
                        size: 20
                        color: star.value <= composer.rating ? KestroTokens.yellow : Qt.rgba(1, 1, 1, 0.15)
                    }
                }
            }
            KestroText {
                objectName: "ratingLabel"
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 8
                text: composer.rating < 1 ? "タップして評価" : composer.rating + ".0"
                size: 12
                weight: Font.Medium
                color: KestroTokens.textMuted
            }
        }

        TextArea {
            id: editor
            objectName: "reviewEditor"
            width: parent.width
            height: Math.max(90, implicitHeight)
            padding: 10
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            color: KestroTokens.textPrimary
            selectionColor: KestroTokens.alpha(KestroTokens.accent, 0.45)
            selectedTextColor: KestroTokens.textPrimary
            font.family: KestroTokens.fontFamily
            font.pixelSize: 13
            font.weight: Font.Medium
            text: composer.body
            onTextChanged: if (text !== composer.body) composer.bodyEdited(text)
            Accessible.name: "レビュー本文"
            Accessible.description: "短いレビューで感想を残せます（280字まで）"
            // Tab and Shift+Tab leave the text instead of typing a tab.
            Keys.onTabPressed: event => {
                event.accepted = true
                editor.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            }
            Keys.onBacktabPressed: event => {
                event.accepted = true
                editor.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            }
            KestroFocusRing {
                shown: editor.activeFocus && (editor.focusReason === Qt.TabFocusReason
                                              || editor.focusReason === Qt.BacktabFocusReason)
                radius: 8 + gap
            }
            background: Rectangle {
                radius: 8
                color: KestroTokens.background
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.1)
            }
        }

        Item {
            width: parent.width
            height: post.implicitHeight

            KestroText {
                objectName: "reviewCounter"
                anchors.verticalCenter: parent.verticalCenter
                text: composer.counterText
                size: 11
                weight: Font.Medium
                color: KestroTokens.textFaint
            }
            KestroPrimaryButton {
                id: post
                objectName: "postReviewButton"
                anchors.right: parent.right
                title: "レビューを投稿"
                iconName: "paperplane.fill"
                enabled: composer.canSubmit
                opacity: enabled ? 1 : 0.45
                onClicked: composer.submit()
            }
        }

        KestroText {
            objectName: "actionError"
            visible: composer.actionError.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            text: composer.actionError
            size: 12
            weight: Font.Medium
            color: KestroTokens.pink
        }
    }
}
