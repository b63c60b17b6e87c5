import QtQuick
import QtQuick.Controls.Basic
import Kestro.Shell
import Kestro.Design

// The global search field: a capsule with the magnifying glass, the text and a clear button. Each
// edit becomes the search's query; Return opens the highlighted result, the arrow keys move the
// highlight (and never the caret), Escape ends the search without losing the text.
Item {
    id: field
    objectName: "searchField"

    required property ShellSearch search
    // The search is active: the overlay may show and the border lights up.
    property bool focused: false
    readonly property TextInput input: textInput

    // The search ending (Escape, a result opened, any move elsewhere) takes the keyboard from the
    // field too: no caret stays in a field that no longer searches, and the keys (Escape, Space)
    // reach the window again.
    onFocusedChanged: if (!focused && textInput.activeFocus) textInput.focus = false

    implicitHeight: 42
    implicitWidth: 240

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: KestroTokens.surface
        border.width: 1
        border.color: field.focused ? KestroTokens.alpha(KestroTokens.accent, 0.5) : KestroTokens.alpha("#ffffff", 0.10)
    }

    KestroIcon {
        id: glass
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        name: "magnifyingglass"
        size: 13
        color: KestroTokens.textMuted
    }

    // A text field for the reason it takes the keyboard by (a bare text input does not say).
    TextField {
        id: textInput
        objectName: "searchInput"
        background: null
        padding: 0
        topInset: 0
        bottomInset: 0
        anchors.left: glass.right
        anchors.leftMargin: 10
        anchors.right: clearButton.visible ? clearButton.left : parent.right
        anchors.rightMargin: clearButton.visible ? 10 : 16
        anchors.verticalCenter: parent.verticalCenter
        text: field.search.fieldText
        clip: true
        color: KestroTokens.textPrimary
        selectionColor: KestroTokens.alpha(KestroTokens.accent, 0.45)
        selectedTextColor: KestroTokens.textPrimary
        selectByMouse: true
        font.family: KestroTokens.fontFamily
        font.pixelSize: 15
        font.weight: Font.Medium
        Accessible.role: Accessible.EditableText
        Accessible.name: "検索"
        // Tab reaches the field and starts the search, as a click on it does. Focus that only
        // comes back to the field (a sheet closes, the window is active again) starts nothing: the
        // search is on through what the person does in the field, not through where the keyboard is.
        activeFocusOnTab: true
        onActiveFocusChanged: {
            if (activeFocus && (focusReason === Qt.TabFocusReason || focusReason === Qt.BacktabFocusReason))
                field.search.focusField()
        }

        onTextEdited: field.search.editQuery(text)
        Keys.onReturnPressed: event => {
            field.search.submitSearch()
            event.accepted = true
        }
        Keys.onEnterPressed: event => {
            field.search.submitSearch()
            event.accepted = true
        }
        // The arrows belong to the results: handled here in every case, so the caret stays.
        Keys.onUpPressed: event => {
            field.search.moveHighlight(-1)
            event.accepted = true
        }
        Keys.onDownPressed: event => {
            field.search.moveHighlight(1)
            event.accepted = true
        }
        // The field gives up the keyboard also when its search was already off (the focus only came
        // back to it), so the next Escape reaches what lies under the search.
        Keys.onEscapePressed: event => {
            field.search.endFocus()
            textInput.focus = false
            event.accepted = true
        }
        // Tab leaves the search as a click elsewhere does; the key still moves the focus on.
        Keys.onTabPressed: event => {
            field.search.endFocus()
            event.accepted = false
        }
        Keys.onBacktabPressed: event => {
            field.search.endFocus()
            event.accepted = false
        }

        TapHandler {
            onTapped: field.search.focusField()
        }

        KestroText {
            objectName: "searchPlaceholder"
            anchors.fill: parent
            verticalAlignment: Text.AlignVCenter
            visible: textInput.text.length === 0 && textInput.preeditText.length === 0
            text: "曲・クリエイター・プレイリストを検索"
            size: 14.5
            weight: Font.Medium
            color: KestroTokens.textFaint
            maximumLineCount: 1
        }
    }

    KestroPlainButton {
        id: clearButton
        objectName: "searchClearButton"
        visible: field.search.viewModel !== null && field.search.fieldText.length > 0
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        hoverEnabled: false
        accessibleLabel: "クリア"
        focusRingRadius: 9
        onClicked: field.search.clearSearch()

        KestroIcon {
            anchors.centerIn: parent
            name: "xmark.circle.fill"
            size: 14
            color: KestroTokens.textMuted
        }
    }
}
