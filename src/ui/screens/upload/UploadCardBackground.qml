import QtQuick
import Kestro.Design

// The flat card of the upload forms: `surface` at the given opacity in a rounded rectangle with
// a faint white outline.
Rectangle {
    property real fillOpacity: 0.6

    radius: 16
    color: KestroTokens.alpha(KestroTokens.surface, fillOpacity)
    border.width: 1
    border.color: KestroTokens.alpha("#ffffff", 0.08)
}
