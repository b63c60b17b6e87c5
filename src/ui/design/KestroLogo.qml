import QtQuick
import Kestro.Design

// The brand mark in a `box` by `box` square. `icon` and `radius` are carried for callers that
// pass them and change nothing drawn. Decorative: screen readers skip it.
Item {
    id: root

    property real box: 32
    property real icon: 17
    property real radius: 9

    implicitWidth: box
    implicitHeight: box
    Accessible.ignored: true

    KestroMarkCanvas {
        anchors.centerIn: parent
        width: root.box
        height: root.box
        Accessible.ignored: true
    }
}
