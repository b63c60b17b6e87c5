import QtQuick
import Kestro.Design

// The logo with the product name beside it, or the logo alone when compact.
Row {
    id: root

    property real logoSize: 28
    property bool compact: false

    spacing: 8

    KestroLogo {
        anchors.verticalCenter: parent.verticalCenter
        box: root.logoSize
        icon: 17
        radius: 9
    }

    KestroText {
        anchors.verticalCenter: parent.verticalCenter
        visible: !root.compact
        text: "Kestro"
        size: 16.5
        weight: Font.Bold
        tracking: -0.2
        color: KestroTokens.textPrimary
    }
}
