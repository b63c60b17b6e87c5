import QtQuick
import Kestro.Design

// Text in the app's face at a design size. Always plain text: names, titles and comments come
// from the backend or other users and must never be read as markup.
Text {
    id: root

    // Design size in points; fractional sizes round to the nearest pixel size.
    property real size: 13
    property int weight: Font.Normal
    // Time labels use a monospaced face so their digits do not jump.
    property bool mono: false
    property real tracking: 0

    textFormat: Text.PlainText
    color: KestroTokens.textPrimary
    font.family: mono ? KestroTokens.monoFontFamily : KestroTokens.fontFamily
    font.pixelSize: Math.max(1, Math.round(size))
    font.weight: weight
    font.letterSpacing: tracking
    elide: maximumLineCount === 1 ? Text.ElideRight : Text.ElideNone
}
