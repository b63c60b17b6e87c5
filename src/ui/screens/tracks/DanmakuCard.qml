import QtQuick
import Kestro.Design
import Kestro.Tracks

// The danmaku controls under a player: quick emoji, the comment input with its send button, the
// switch for flying comments, the switch for the comment list and, when open, the list. Posting
// (Return, the send button, an emoji) is the caller's: it decides with which position and user.
// A user who may not post (`canPost` false) sees the caller's `postingGate` in place of the emoji
// and the input; the two switches stay.
Rectangle {
    id: card

    property string draft: ""
    property bool isPosting: false
    property bool danmakuOn: true
    property bool commentsOpen: false
    property DanmakuCommentListModel comments: null
    property bool canPost: true
    property Component postingGate: null
    // The comment list in the Apple Music song page's form (see DanmakuCommentList).
    property bool songPageList: false

    readonly property var quickEmoji: ["👍", "❤️", "🔥", "😂", "🎵", "👏", "🤔", "😮", "🙌"]
    readonly property bool canSend: !isPosting && draft.trim().length > 0

    signal draftEdited(string text)
    signal post()
    signal postEmoji(string emoji)
    signal danmakuToggled()
    signal commentsToggled()

    implicitHeight: column.implicitHeight + 28
    radius: 20
    color: KestroTokens.surface
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.08)

    // A 40-point capsule switch of the card.
    component Pill: KestroButtonBase {
        id: pill
        property alias label: pill.text
        property color tint
        property color fill
        property color rim

        leftPadding: 12
        rightPadding: 12
        implicitHeight: 40
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        contentItem: KestroText {
            objectName: "label"
            verticalAlignment: Text.AlignVCenter
            text: pill.text
            size: 12
            weight: Font.Bold
            color: pill.tint
        }
        background: Rectangle {
            radius: height / 2
            color: pill.fill
            border.width: 1
            border.color: pill.rim
        }
    }

    Column {
        id: column
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 10

        // Each emoji takes the keyboard (Return, Enter or Space posts it); the arrow keys move
        // between them.
        ListView {
            id: emojiList
            objectName: "quickEmoji"
            visible: card.canPost
            width: parent.width
            height: 36
            orientation: ListView.Horizontal
            spacing: 8
            boundsBehavior: Flickable.StopAtBounds

            function focusEmoji(at: int) {
                const item = emojiList.itemAtIndex(at)
                if (item)
                    item.forceActiveFocus(Qt.TabFocusReason)
            }

            model: card.quickEmoji
            Accessible.role: Accessible.List
            Accessible.name: "クイック絵文字"
            delegate: KestroButtonBase {
                id: emoji
                required property string modelData
                required property int index
                objectName: "emoji" + index
                width: 36
                height: 36
                accessibleLabel: modelData
                onClicked: card.postEmoji(modelData)
                onActiveFocusChanged: if (activeFocus) emojiList.currentIndex = index
                Keys.onLeftPressed: emojiList.focusEmoji(index - 1)
                Keys.onRightPressed: emojiList.focusEmoji(index + 1)
                contentItem: Text {
                    text: emoji.modelData
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 18
                }
                background: Rectangle {
                    radius: width / 2
                    color: Qt.rgba(1, 1, 1, emoji.down ? 0.1 : 0.04)
                }
            }
        }

        Loader {
            objectName: "postingGate"
            active: !card.canPost && card.postingGate !== null
            visible: active
            width: parent.width
            sourceComponent: card.postingGate
        }

        Row {
            objectName: "inputRow"
            width: parent.width
            spacing: 8

            KestroTextField {
                id: input
                objectName: "commentInput"
                visible: card.canPost
                width: parent.width - send.width - replay.width - listToggle.width - 3 * parent.spacing
                height: 40
                leftPadding: 14
                rightPadding: 14
                topPadding: 0
                bottomPadding: 0
                placeholder: "弾幕を入力…"
                accessibleLabel: "弾幕コメント"
                text: card.draft
                onTextEdited: card.draftEdited(text)
                onAccepted: card.post()
                background: Rectangle {
                    radius: height / 2
                    color: KestroTokens.background
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.1)
                }
            }

            KestroButtonBase {
                id: send
                objectName: "sendButton"
                visible: card.canPost
                text: "送信"
                enabled: card.canSend
                leftPadding: 16
                rightPadding: 16
                height: 40
                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                onClicked: card.post()
                contentItem: KestroText {
                    verticalAlignment: Text.AlignVCenter
                    text: send.text
                    size: 13
                    weight: Font.Bold
                    color: KestroTokens.background
                }
                background: Rectangle {
                    radius: height / 2
                    color: KestroTokens.accent
                    opacity: send.enabled ? 1 : 0.45
                }
            }

            Pill {
                id: replay
                objectName: "replayToggle"
                label: card.danmakuOn ? "弾幕リプレイ ON" : "弾幕リプレイ OFF"
                tint: card.danmakuOn ? KestroTokens.accentLight : KestroTokens.textMuted
                fill: card.danmakuOn ? KestroTokens.alpha(KestroTokens.accent, 0.15) : "transparent"
                rim: card.danmakuOn ? KestroTokens.alpha(KestroTokens.accent, 0.5) : Qt.rgba(1, 1, 1, 0.14)
                onClicked: card.danmakuToggled()
            }

            Pill {
                id: listToggle
                objectName: "commentsToggle"
                label: card.commentsOpen ? "コメント一覧を閉じる" : "コメント一覧"
                tint: card.commentsOpen ? KestroTokens.textPrimary : KestroTokens.textMuted
                fill: card.commentsOpen ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
                rim: card.commentsOpen ? Qt.rgba(1, 1, 1, 0.28) : Qt.rgba(1, 1, 1, 0.14)
                onClicked: card.commentsToggled()
            }
        }

        DanmakuCommentList {
            objectName: "commentList"
            visible: card.commentsOpen
            width: parent.width
            comments: card.comments
            songPageForm: card.songPageList
        }
    }
}
