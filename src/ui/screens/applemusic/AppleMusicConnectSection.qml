import QtQuick
import Kestro.App
import Kestro.Design
import Kestro.AppleMusic

// Where the user sees and changes the Apple Music connection: a status line for the current
// state and the buttons that apply to it. Reads the state again each time it comes on screen.
// Disconnecting is the application's own switch; the note shown afterwards says how to take back
// the permission itself.
Item {
    id: section
    objectName: "appleMusicConnectSection"

    required property AppleMusicAuthService auth
    required property AppleMusicPlaybackService playback
    required property PlayerViewModel player

    readonly property AppleMusicConnectModel vm: vm

    implicitWidth: 380
    implicitHeight: column.implicitHeight + 32

    // A capsule button of the button row.
    component CapsuleButton: KestroButtonBase {
        id: capsule
        property color fill: KestroTokens.accent
        property color textColor: KestroTokens.background
        property real padX: 12
        property real padY: 7

        leftPadding: padX
        rightPadding: padX
        topPadding: padY
        bottomPadding: padY
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        opacity: enabled ? 1 : 0.55
        contentItem: KestroText {
            objectName: "label"
            text: capsule.text
            size: 12
            weight: Font.Bold
            color: capsule.textColor
        }
        background: Rectangle {
            radius: height / 2
            color: capsule.fill
        }
    }

    // A text-only button.
    component TextButton: KestroButtonBase {
        id: textButton
        property color textColor: KestroTokens.textMuted
        padding: 0
        implicitWidth: implicitContentWidth
        implicitHeight: implicitContentHeight
        focusRingRadius: 4
        contentItem: KestroText {
            objectName: "label"
            text: textButton.text
            size: 11
            weight: Font.Bold
            color: textButton.textColor
        }
    }

    AppleMusicConnectModel {
        id: vm
        auth: section.auth
        playback: section.playback
        player: section.player
    }

    Component.onCompleted: vm.refresh()

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: KestroTokens.surface
    }

    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12

        Row {
            spacing: 8
            KestroText {
                anchors.verticalCenter: parent.verticalCenter
                text: "Apple Music"
                size: 14
                weight: Font.Bold
            }
            AppleMusicBadge {
                anchors.verticalCenter: parent.verticalCenter
                compact: true
            }
        }

        KestroText {
            objectName: "statusText"
            width: parent.width
            wrapMode: Text.Wrap
            text: vm.statusText
            size: 12
            weight: Font.Medium
            color: KestroTokens.textMuted
        }

        Row {
            objectName: "buttonRow"
            spacing: 10

            CapsuleButton {
                objectName: "connectButton"
                anchors.verticalCenter: parent.verticalCenter
                visible: vm.showsConnect
                enabled: !section.auth.isBusy
                text: section.auth.isBusy ? "連携中…" : "Apple Music と連携"
                padX: 14
                padY: 8
                onClicked: vm.connectAppleMusic()
            }
            CapsuleButton {
                objectName: "disconnectButton"
                anchors.verticalCenter: parent.verticalCenter
                visible: vm.showsDisconnect
                enabled: !section.auth.isBusy
                text: "連携を解除"
                fill: KestroTokens.sunkenSurface
                textColor: KestroTokens.textMuted
                onClicked: vm.disconnectAppleMusic()
            }
            CapsuleButton {
                objectName: "subscribeButton"
                anchors.verticalCenter: parent.verticalCenter
                visible: vm.showsSubscribe
                text: "Apple Music に加入"
                onClicked: vm.openSubscribePage()
            }
            TextButton {
                objectName: "refreshButton"
                anchors.verticalCenter: parent.verticalCenter
                text: "状態を再取得"
                onClicked: vm.refresh()
            }
        }

        KestroText {
            objectName: "disconnectedNote"
            visible: section.auth.appDisconnected
            width: parent.width
            wrapMode: Text.Wrap
            text: "appDisconnected=true: Kestro 側で連携解除済みです。フル再生するには再度「Apple Music と連携」をタップしてください（macOS に MusicKit revoke API はないため、OS 許可の完全取り消しはシステム設定が必要です）。"
            size: 11
            weight: Font.Medium
            color: KestroTokens.textMuted
        }
        TextButton {
            objectName: "privacySettingsButton"
            visible: section.auth.appDisconnected
            text: "システム設定を開く"
            textColor: KestroTokens.accent
            onClicked: vm.openPrivacySettings()
        }
        // Where the permission itself lives on this platform, which has no such system setting.
        KestroText {
            objectName: "privacySettingsNote"
            visible: section.auth.appDisconnected
            width: parent.width
            wrapMode: Text.Wrap
            text: "この環境では、システム設定の代わりに Kestro の「Apple Music の利用許可」パネルが開き、そこで許可そのものを確認・取り消しできます。"
            size: 11
            weight: Font.Medium
            color: KestroTokens.textFaint
        }

        KestroText {
            objectName: "lastError"
            visible: section.auth.lastError.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            text: section.auth.lastError
            size: 11
            weight: Font.Medium
            color: KestroTokens.pink
        }
        KestroText {
            objectName: "engineError"
            visible: section.playback.lastEngineError.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            text: section.playback.lastEngineError
            size: 11
            weight: Font.Medium
            color: KestroTokens.pink
        }
    }
}
