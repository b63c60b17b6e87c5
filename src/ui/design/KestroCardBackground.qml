import QtQuick
import Kestro.Design

// Background of the raised cards (track page, rooms lobby): a top-to-bottom card gradient with a
// 1-point inner outline and a shadow that falls downwards. Fill the card's content with it.
Item {
    id: root

    KestroShadow {
        anchors.fill: parent
        cornerRadius: 12
        color: Qt.rgba(0, 0, 0, 0.45)
        blur: 16
        offsetY: 10
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        gradient: Gradient {
            GradientStop { position: 0; color: KestroTokens.cardTop }
            GradientStop { position: 1; color: KestroTokens.cardBottom }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: KestroTokens.alpha("#ffffff", 0.07)
    }
}
