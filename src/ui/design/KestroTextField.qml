import QtQuick
import QtQuick.Templates as T
import Kestro.Design

// The single-line input of every form, plain or masked (`isSecure`). Bind `text` to the caller's
// value and write it back from `textEdited`; switching `isSecure` keeps the text. No hover look; the
// focus ring shows only for focus that came from the keyboard. Named to assistive technologies by
// `accessibleLabel`, else its placeholder.
T.TextField {
    id: control

    property string placeholder
    property bool isSecure: false
    property string accessibleLabel

    Accessible.role: Accessible.EditableText
    Accessible.name: control.accessibleLabel.length > 0 ? control.accessibleLabel : control.placeholder
    Accessible.passwordEdit: control.isSecure

    KestroFocusRing {
        objectName: "focusRing"
        radius: 12 + gap
        shown: control.activeFocus && (control.focusReason === Qt.TabFocusReason
                                       || control.focusReason === Qt.BacktabFocusReason
                                       || control.focusReason === Qt.ShortcutFocusReason)
    }

    placeholderText: placeholder
    echoMode: isSecure ? TextInput.Password : TextInput.Normal
    passwordCharacter: "\u2022"
    inputMethodHints: isSecure ? (Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                                  | Qt.ImhNoAutoUppercase)
                               : Qt.ImhNone
    hoverEnabled: false

    leftPadding: 16
    rightPadding: 16
    topPadding: 12
    bottomPadding: 12
    implicitWidth: Math.max(200, placeholderLabel.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(contentHeight, placeholderLabel.implicitHeight) + topPadding + bottomPadding

    color: KestroTokens.textPrimary
    selectionColor: KestroTokens.alpha(KestroTokens.accent, 0.45)
    selectedTextColor: KestroTokens.textPrimary
    placeholderTextColor: KestroTokens.alpha("#ffffff", 0.28)
    verticalAlignment: TextInput.AlignVCenter
    font.family: KestroTokens.fontFamily
    font.pixelSize: 13
    font.weight: Font.Medium

    KestroText {
        id: placeholderLabel
        objectName: "placeholder"
        x: control.leftPadding
        y: control.topPadding
        width: control.width - control.leftPadding - control.rightPadding
        height: control.height - control.topPadding - control.bottomPadding
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        text: control.placeholderText
        size: 13
        weight: Font.Medium
        color: control.placeholderTextColor
        visible: control.length === 0 && control.preeditText.length === 0
    }

    background: Rectangle {
        radius: 12
        color: KestroTokens.background
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "transparent"
            border.width: 1
            border.color: KestroTokens.alpha("#ffffff", 0.10)
        }
    }
}
