import QtQuick
import QtQuick.Controls
import Kestro.App
import Kestro.Design
import Kestro.Player

// Where playback runs: this device first, then the user's other online devices. A tap takes
// playback over here or transfers it to the chosen device, then asks to be closed (a failed
// transfer keeps it open, saying why). Everything shown is read from playback-connect, so rows
// follow devices and the session while open.
Rectangle {
    id: root

    required property PlaybackConnectService connect

    // The panel wants to close (the close button, or a finished hand-over).
    signal dismissRequested()

    readonly property string thisDeviceId: connect.deviceId
    readonly property string thisDeviceName: connect.deviceName
    // With no session row yet this device counts as the active one.
    readonly property string activeDeviceId: connect.hasSession ? connect.activeDeviceId : thisDeviceId
    readonly property string remoteName: connect.remotePlayingDeviceName
    // Why the last hand-over failed; the panel then stays open to say so.
    readonly property string actionError: connect.actionError

    implicitWidth: 320
    implicitHeight: 360
    width: 320
    height: 360
    color: KestroTokens.surface
    radius: 10
    clip: true

    // "web", "ios" or "mac": the platform's text, as presence carries it.
    function symbolFor(platform) {
        return platform === "ios" ? "iphone" : platform === "mac" ? "laptopcomputer" : "desktopcomputer"
    }

    // Takes playback over here (this device's row) or hands it to the row's device, then closes
    // once the hand-over has returned, unless it failed. The hand-over is not tied to the panel:
    // closing it stops nothing.
    function choose(row) {
        if (row.isThisDevice)
            handOff.takeOver()
        else
            handOff.transfer({ deviceId: row.deviceId, deviceName: row.deviceName, platform: row.platform })
    }

    // Takes the keys while it shows and gives them back to the device button as it goes.
    KestroSheetFocus {}

    DeviceHandOff {
        id: handOff
        service: root.connect
        onFinished: {
            if (root.actionError.length === 0)
                root.dismissRequested()
        }
    }

    component DeviceRow: KestroFocusRow {
        id: row

        required property string deviceId
        required property string deviceName
        // "web", "ios" or "mac".
        required property string platform
        property bool isThisDevice: false
        readonly property bool isActive: deviceId === root.activeDeviceId

        width: parent ? parent.width : 320
        implicitHeight: 12 + Math.max(24, lines.implicitHeight) + 12
        height: implicitHeight

        title: deviceName
        focusRingRadius: 6
        onTapped: root.choose(row)

        KestroIcon {
            objectName: "deviceIcon"
            x: 16 + (24 - width) / 2
            anchors.verticalCenter: parent.verticalCenter
            name: root.symbolFor(row.platform)
            size: 14
            color: row.isActive ? KestroTokens.accent : KestroTokens.textMuted
        }

        Column {
            id: lines
            x: 16 + 24 + 12
            width: row.width - x - 16 - (activeDot.visible ? 12 + activeDot.width : 0)
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            KestroText {
                objectName: "deviceName"
                width: Math.min(implicitWidth, parent.width)
                text: row.deviceName
                size: 13
                weight: Font.DemiBold
                maximumLineCount: 1
            }
            KestroText {
                objectName: "deviceSubtitle"
                text: row.subtitle
                size: 11
                weight: Font.Medium
                color: KestroTokens.textMuted
            }
        }

        Rectangle {
            id: activeDot
            objectName: "activeDot"
            visible: row.isActive
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 7
            height: 7
            radius: 3.5
            color: KestroTokens.accent
        }

        // The whole padded row takes the tap, gaps included.
        MouseArea {
            anchors.fill: parent
            onClicked: root.choose(row)
        }
    }

    Column {
        anchors.fill: parent
        spacing: 0

        Item {
            width: parent.width
            height: 14 + Math.max(title.implicitHeight, closeButton.implicitHeight) + 14
            KestroText {
                id: title
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                text: "デバイスに接続"
                size: 14
                weight: Font.Bold
            }
            KestroText {
                id: closeButton
                objectName: "closeButton"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: "閉じる"
                size: 13
                color: KestroTokens.textMuted
                KestroPlainButton {
                    objectName: "closeHitArea"
                    anchors.fill: parent
                    anchors.margins: -4
                    hoverEnabled: false
                    accessibleLabel: closeButton.text
                    focusRingRadius: 4
                    onClicked: root.dismissRequested()
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: KestroTokens.alpha("#ffffff", 0.08)
        }

        Column {
            width: parent.width
            visible: root.remoteName.length > 0
            KestroText {
                objectName: "remotePlaying"
                x: 16
                topPadding: 10
                bottomPadding: 10
                width: parent.width - 32
                text: "再生中: " + root.remoteName
                size: 12
                weight: Font.DemiBold
                color: KestroTokens.accent
                maximumLineCount: 1
            }
            Rectangle {
                width: parent.width
                height: 1
                color: KestroTokens.alpha("#ffffff", 0.06)
            }
        }

        Column {
            width: parent.width
            visible: root.actionError.length > 0
            KestroText {
                objectName: "actionError"
                x: 16
                topPadding: 10
                bottomPadding: 10
                width: parent.width - 32
                wrapMode: Text.Wrap
                text: root.actionError
                size: 12
                weight: Font.Medium
                color: KestroTokens.pink
            }
            Rectangle {
                width: parent.width
                height: 1
                color: KestroTokens.alpha("#ffffff", 0.06)
            }
        }

        Flickable {
            id: list
            objectName: "deviceList"
            width: parent.width
            height: root.height - y
            contentWidth: width
            contentHeight: rows.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: KestroScrollBar {}

            Column {
                id: rows
                width: list.width
                spacing: 0

                DeviceRow {
                    objectName: "thisDeviceRow"
                    deviceId: root.thisDeviceId
                    deviceName: root.thisDeviceName
                    platform: "mac"
                    subtitle: "このデバイス"
                    isThisDevice: true
                }

                KestroText {
                    objectName: "noOtherDevices"
                    visible: otherRows.count === 0
                    width: parent.width
                    padding: 16
                    text: "他にオンラインのデバイスはありません"
                    size: 12
                    weight: Font.Medium
                    color: KestroTokens.textMuted
                    wrapMode: Text.Wrap
                }

                Repeater {
                    id: otherRows
                    objectName: "otherDeviceRows"
                    model: handOff.otherDevices
                    delegate: DeviceRow {
                        id: otherRow
                        objectName: "deviceRow_" + otherRow.deviceId
                        subtitle: KestroFormat.captionText(otherRow.platform)
                    }
                }
            }
        }
    }
}
