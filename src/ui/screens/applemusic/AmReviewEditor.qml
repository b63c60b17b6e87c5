import QtQuick
import QtQuick.Controls.Basic
import Kestro.Design

// The song page's review editor: one to five stars, the text with its 280-character counter, and
// the post button, with "削除" beside it while the user's own review is loaded. Its wording turns
// to updating once the user's review is loaded or being edited.
Column {
    id: editor

    property int rating: 0
    property string body: ""
    property string counterText: "0/280"
    property bool tooLong: false
    property bool isUpdating: false
    property bool canDelete: false
    property bool canSubmit: false

    signal ratingChosen(int rating)
    signal bodyEdited(string text)
    signal submit()
    signal deleteClicked()

    spacing: 10

    KestroText {
        objectName: "editorTitle"
        text: editor.isUpdating ? "レビューを更新" : "評価する"
        size: 15
        weight: Font.Bold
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
                // Centred by position, not by an anchor: a Repeater's item outlives its parent for a moment
                // when it is taken away, and an anchor would read the missing parent.
                y: parent ? (parent.height - height) / 2 : 0
                padding: 0
                implicitWidth: implicitContentWidth
                implicitHeight: implicitContentHeight
                focusRingRadius: 4
                accessibleLabel: value + "つ星"
                onClicked: editor.ratingChosen(value)
                contentItem: KestroIcon {
                    name: star.value <= editor.rating ? "star.fill" : "star"
                    size: 16
                    color: KestroTokens.accent
                }
            }
        }
        KestroText {
            objectName: "ratingLabel"
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 6
            text: editor.rating < 1 ? "タップして評価" : editor.rating + ".0"
            size: 12
            weight: Font.Medium
            color: KestroTokens.textMuted
        }
    }

    ScrollView {
        id: scroller
        objectName: "reviewScroller"
        width: editor.width
        height: Math.min(140, Math.max(88, area.implicitHeight))
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        background: Rectangle {
            radius: 8
            color: KestroTokens.surface
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.1)
        }

        TextArea {
            id: area
            objectName: "reviewEditor"
            padding: 10
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            color: KestroTokens.textPrimary
            selectionColor: KestroTokens.alpha(KestroTokens.accent, 0.45)
            selectedTextColor: KestroTokens.textPrimary
            font.family: KestroTokens.fontFamily
            font.pixelSize: 13
            font.weight: Font.Medium
            background: null
            text: editor.body
            onTextChanged: if (text !== editor.body) editor.bodyEdited(text)
            Accessible.name: "レビュー本文"
            // Tab and Shift+Tab leave the text instead of typing a tab.
            Keys.onTabPressed: event => {
                event.accepted = true
                area.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            }
            Keys.onBacktabPressed: event => {
                event.accepted = true
                area.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            }
            KestroFocusRing {
                shown: area.activeFocus && (area.focusReason === Qt.TabFocusReason
                                            || area.focusReason === Qt.BacktabFocusReason)
                radius: 8 + gap
            }
        }
    }

    Item {
        objectName: "editorFooter"
        width: editor.width
        height: post.implicitHeight

        KestroText {
            objectName: "reviewCounter"
            anchors.verticalCenter: parent.verticalCenter
            text: editor.counterText
            size: 11
            weight: Font.Medium
            color: editor.tooLong ? KestroTokens.pink : KestroTokens.textMuted
        }
        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12

            KestroButtonBase {
                id: deleteButton
                objectName: "deleteReviewButton"
                anchors.verticalCenter: parent.verticalCenter
                visible: editor.canDelete
                text: "削除"
                padding: 0
                implicitWidth: implicitContentWidth
                implicitHeight: implicitContentHeight
                focusRingRadius: 4
                onClicked: editor.deleteClicked()
                contentItem: KestroText {
                    text: deleteButton.text
                    size: 12
                    weight: Font.Bold
                    color: KestroTokens.pink
                }
            }
            AmCapsuleButton {
                id: post
                objectName: "postReviewButton"
                label: editor.isUpdating ? "更新" : "投稿"
                enabled: editor.canSubmit
                onClicked: editor.submit()
            }
        }
    }
}
