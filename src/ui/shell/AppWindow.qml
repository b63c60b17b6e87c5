import QtQuick
import QtQuick.Window

// The one main window. Until the session is known it shows only the start-up placeholder.
Window {
    id: window
    width: 1440
    height: 900
    minimumWidth: 1080
    minimumHeight: 700
    visible: true
    title: "Kestro"
    color: "#0C0D10"

    Text {
        objectName: "startupPlaceholder"
        anchors.centerIn: parent
        text: "起動中…"
        textFormat: Text.PlainText
        color: "#8A8F99"
        font.family: "Noto Sans CJK JP"
        font.pixelSize: 15
    }
}
