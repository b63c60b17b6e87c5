import QtQuick
import Kestro.Design

// Google's G mark in its own colours, fitted into the frame it is given. Decorative.
Image {
    source: KestroTokens.iconImage("GoogleG")
    sourceSize.width: Math.ceil(width * 2)
    sourceSize.height: Math.ceil(height * 2)
    fillMode: Image.PreserveAspectFit
    smooth: true
    mipmap: true
    Accessible.ignored: true
}
