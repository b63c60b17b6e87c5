import QtQuick
import Kestro.Design

// A banner's box: the tint faintly filled and outlined.
Rectangle {
    property color tint: KestroTokens.green

    radius: 12
    color: KestroTokens.alpha(tint, 0.08)
    border.width: 1
    border.color: KestroTokens.alpha(tint, 0.35)
}
