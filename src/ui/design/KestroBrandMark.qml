import QtQuick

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

    Text {
        anchors.verticalCenter: parent.verticalCenter
        visible: !root.compact
        text: "Kestro"
        textFormat: Text.PlainText
        color: "#F2F3F5"
        font.family: "Noto Sans CJK JP"
        font.pixelSize: 17 // 16.5, rounded as every text of the design system is
        font.bold: true
        font.letterSpacing: -0.2
    }
}
