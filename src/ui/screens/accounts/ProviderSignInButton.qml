import QtQuick
import Kestro.Design

// "Continue with <provider>" on the login card: a white (Google) or black (Apple) capsule with
// the provider's mark. While that provider's sign-in runs it shows a spinner and "ログイン中…";
// while any sign-in runs it is disabled, and the other provider's button dims. Tab reaches it;
// Return, Enter or Space press it (before the login view's own Return).
KestroButtonBase {
    id: control

    // "google" or "apple".
    property string provider
    property string title
    property color fill
    property color textColor
    // Set by the view from the sign-in state.
    property bool isBusy: false
    property bool isActive: false
    property Component mark

    enabled: !isBusy
    opacity: isBusy && !isActive ? 0.55 : 1.0
    hoverEnabled: true
    topPadding: 12
    bottomPadding: 12
    implicitWidth: implicitContentWidth + 32
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    text: title
    Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Return || event.key === Qt.Key_Enter

    // The mark (or the spinner) and the label, centred.
    component Face: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: Math.max(18, row.implicitHeight)
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 10

            Item {
                width: 18
                height: 18
                anchors.verticalCenter: parent.verticalCenter
                Loader {
                    objectName: "mark"
                    anchors.centerIn: parent
                    active: !control.isActive
                    sourceComponent: control.mark
                }
                KestroSpinner {
                    objectName: "spinner"
                    anchors.centerIn: parent
                    visible: control.isActive
                    small: true
                    color: control.textColor
                }
            }
            KestroText {
                objectName: "label"
                anchors.verticalCenter: parent.verticalCenter
                text: control.isActive ? "ログイン中…" : control.title
                size: 13
                weight: Font.Bold
                color: control.textColor
            }
        }
    }

    contentItem: Face {}

    background: Item {
        KestroShadow {
            anchors.fill: parent
            cornerRadius: height / 2
            color: Qt.rgba(0, 0, 0, 0.22)
            blur: 10
            offsetY: 4
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: control.fill
        }
    }
}
