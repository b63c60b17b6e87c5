import QtQuick
import Kestro.Design

// The large title and optional subtitle that open a section screen: KestroPage's header, and the
// header of a screen that scrolls a lazily built list instead of a page.
Column {
    id: root

    property var title: null
    property var subtitle: null

    readonly property bool hasTitle: title !== null && title !== undefined

    spacing: 6

    KestroText {
        objectName: "pageTitle"
        width: parent.width
        wrapMode: Text.Wrap
        text: root.hasTitle ? String(root.title) : ""
        size: 20
        weight: Font.Black
        tracking: -0.2
    }
    KestroText {
        objectName: "pageSubtitle"
        visible: root.subtitle !== null && root.subtitle !== undefined
        width: parent.width
        wrapMode: Text.Wrap
        text: visible ? String(root.subtitle) : ""
        size: 12.5
        weight: Font.Medium
        color: KestroTokens.textMuted
    }
}
