import QtQuick
import QtQuick.Shapes
import Kestro.Design

// The one way to draw a symbol by name ("play.fill", "heart", "GoogleG", …). Glyphs come from
// the Material Icons font by ligature; the Apple mark is a vector drawn in `color`, the Google G
// an image in its own colours. The frame is square, sized so the glyph reads like a symbol set
// in text at `size` points.
Item {
    id: root

    property string name
    property real size: 13
    property color color: KestroTokens.textPrimary

    readonly property real frameSize: Math.round(size * 1.2)
    readonly property string glyph: name.length > 0 ? KestroTokens.iconGlyph(name) : ""
    readonly property string vectorPath: name.length > 0 ? KestroTokens.iconPath(name) : ""
    readonly property url imageSource: name.length > 0 ? KestroTokens.iconImage(name) : ""

    implicitWidth: frameSize
    implicitHeight: frameSize

    Text {
        visible: root.glyph.length > 0
        anchors.centerIn: parent
        text: root.glyph
        textFormat: Text.PlainText
        color: root.color
        font.family: KestroTokens.iconFontFamily
        font.pixelSize: root.frameSize
        transform: Scale {
            origin.x: root.frameSize / 2
            xScale: KestroTokens.iconMirrored(root.name) ? -1 : 1
        }
    }

    Shape {
        visible: root.vectorPath.length > 0
        width: 24
        height: 24
        anchors.centerIn: parent
        scale: Math.min(root.width, root.height) / 24
        antialiasing: true
        ShapePath {
            fillColor: root.color
            strokeWidth: -1
            strokeColor: "transparent"
            PathSvg { path: root.vectorPath }
        }
    }

    Image {
        visible: String(root.imageSource).length > 0
        anchors.fill: parent
        source: root.imageSource
        sourceSize.width: Math.ceil(root.width * 2)
        sourceSize.height: Math.ceil(root.height * 2)
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
    }
}
