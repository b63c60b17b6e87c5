import QtQuick
import Kestro.Design

// A form field's title, with the accent "必須" or the muted "(任意)" after it.
Row {
    id: label

    property string title
    property bool isRequired: false
    property bool isOptional: false

    spacing: 4

    KestroText {
        objectName: "fieldTitle"
        anchors.verticalCenter: parent.verticalCenter
        text: label.title
        size: 13
        weight: Font.Bold
    }
    KestroText {
        objectName: "requiredMark"
        anchors.verticalCenter: parent.verticalCenter
        visible: label.isRequired
        text: "必須"
        size: 13
        weight: Font.Medium
        color: KestroTokens.accent
    }
    KestroText {
        objectName: "optionalMark"
        anchors.verticalCenter: parent.verticalCenter
        visible: label.isOptional
        text: "(任意)"
        size: 13
        weight: Font.Medium
        color: KestroTokens.textMuted
    }
}
