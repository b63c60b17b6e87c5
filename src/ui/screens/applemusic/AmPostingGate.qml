import QtQuick
import Kestro.Design
import Kestro.AppleMusic

// Shown in place of the comment composer to a user who cannot post: connected without a
// subscription, the way to subscribe; not connected, the way to connect.
Rectangle {
    id: gate

    property bool isAuthorized: false
    property bool authorizing: false

    signal connectClicked()
    signal subscribeClicked()

    implicitHeight: column.implicitHeight + 28
    radius: 10
    color: KestroTokens.sunkenSurface

    Column {
        id: column
        x: 14
        y: 14
        width: gate.width - 28
        spacing: 10

        KestroText {
            objectName: "gateMessage"
            width: parent.width
            wrapMode: Text.Wrap
            text: gate.isAuthorized ? "弾幕投稿には Apple Music サブスクリプションが必要です。"
                                    : "弾幕を投稿するには Apple Music との連携が必要です。"
            size: 12
            weight: Font.Medium
            color: KestroTokens.textMuted
        }
        AmCapsuleButton {
            objectName: "subscribeButton"
            visible: gate.isAuthorized
            label: "Apple Music に加入"
            onClicked: gate.subscribeClicked()
        }
        AmCapsuleButton {
            objectName: "connectButton"
            visible: !gate.isAuthorized
            label: gate.authorizing ? "連携中…" : "Apple Musicと連携する"
            labelSize: 13
            leftPadding: 16
            rightPadding: 16
            topPadding: 10
            bottomPadding: 10
            enabled: !gate.authorizing
            onClicked: gate.connectClicked()
        }
    }
}
