import QtQuick
import QtQuick.Controls.Basic

// Close, minimise and zoom, drawn by the app in the leading strip of the top row since the
// window has no system title bar.
Item {
    id: buttons
    objectName: "windowButtons"

    required property Window window
    readonly property bool windowActive: window ? window.active : false

    implicitWidth: 78
    implicitHeight: 52

    HoverHandler {
        id: stripHover
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Repeater {
            model: [
                { name: "close", label: "閉じる", color: "#FF5F57", glyph: "#4D0000" },
                { name: "minimize", label: "最小化", color: "#FEBC2E", glyph: "#5A3A00" },
                { name: "zoom", label: "ズーム", color: "#28C840", glyph: "#003A00" }
            ]

            delegate: Rectangle {
                id: button
                required property var modelData
                objectName: "windowButton_" + modelData.name
                width: 12
                height: 12
                radius: 6
                color: buttons.windowActive || stripHover.hovered ? modelData.color : "#3A3D45"
                border.width: 0.5
                border.color: Qt.rgba(0, 0, 0, 0.25)

                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                Accessible.onPressAction: buttons.trigger(modelData.name)
                ToolTip.text: modelData.label
                ToolTip.visible: area.containsMouse
                ToolTip.delay: 900

                // The glyphs show while the pointer is over the strip, as a hint of what each does.
                Item {
                    anchors.centerIn: parent
                    width: 6
                    height: 6
                    visible: stripHover.hovered
                    opacity: area.pressed ? 1 : 0.85

                    Rectangle {
                        visible: button.modelData.name !== "close"
                        anchors.centerIn: parent
                        width: 6
                        height: 1.2
                        color: button.modelData.glyph
                    }
                    Rectangle {
                        visible: button.modelData.name === "zoom"
                        anchors.centerIn: parent
                        width: 1.2
                        height: 6
                        color: button.modelData.glyph
                    }
                    Repeater {
                        model: button.modelData.name === "close" ? [45, -45] : []
                        Rectangle {
                            required property int modelData
                            anchors.centerIn: parent
                            width: 7
                            height: 1.2
                            rotation: modelData
                            color: button.modelData.glyph
                        }
                    }
                }

                MouseArea {
                    id: area
                    anchors.fill: parent
                    anchors.margins: -3
                    hoverEnabled: true
                    onClicked: buttons.trigger(button.modelData.name)
                }
            }
        }
    }

    function trigger(name) {
        if (!window)
            return
        if (name === "close")
            window.close()
        else if (name === "minimize")
            window.showMinimized()
        else if (name === "zoom")
            toggleZoom()
    }

    function toggleZoom() {
        if (window.visibility === Window.Maximized)
            window.showNormal()
        else
            window.showMaximized()
    }
}
