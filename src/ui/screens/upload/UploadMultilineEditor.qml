import QtQuick
import QtQuick.Templates as T
import Kestro.Design

// A multi-line text box of the track form: the placeholder shows only while there is no
// character at all (spaces count), and the box grows with its text from `minHeight`. Bind
// `text`; `edited` carries every change the user makes.
Rectangle {
    id: box

    property string text
    property string placeholder
    // What assistive technologies call the box (its field's label).
    property string accessibleName
    property real minHeight: 96

    signal edited(string text)

    implicitHeight: Math.max(minHeight, editor.implicitHeight)
    radius: 12
    color: KestroTokens.surface
    border.width: editor.activeFocus ? KestroTokens.focusRingWidth : 1
    border.color: editor.activeFocus ? KestroTokens.focusRing : KestroTokens.alpha("#ffffff", 0.10)

    KestroText {
        objectName: "placeholder"
        x: 16
        y: 14
        width: box.width - 32
        visible: editor.length === 0 && editor.preeditText.length === 0
        wrapMode: Text.Wrap
        text: box.placeholder
        size: 14
        weight: Font.Medium
        color: KestroTokens.textFaint
    }

    T.TextArea {
        id: editor
        objectName: "editor"
        anchors.fill: parent
        leftPadding: 16
        rightPadding: 16
        topPadding: 14
        bottomPadding: 14
        implicitHeight: contentHeight + topPadding + bottomPadding
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        hoverEnabled: false
        // Tab moves on to the next control instead of typing a tab.
        activeFocusOnTab: true
        Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
        Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
        Accessible.role: Accessible.EditableText
        Accessible.name: box.accessibleName.length > 0 ? box.accessibleName : box.placeholder
        color: KestroTokens.textPrimary
        selectionColor: KestroTokens.alpha(KestroTokens.accent, 0.45)
        selectedTextColor: KestroTokens.textPrimary
        font.family: KestroTokens.fontFamily
        font.pixelSize: 14
        font.weight: Font.Medium
        text: box.text
        onTextChanged: if (text !== box.text) box.edited(text)
    }
}
