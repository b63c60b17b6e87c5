import QtQuick
import Kestro.Design

// Header card of the studio: eyebrow, title, explanation and the two entry actions. The glow in
// the top-trailing corner is allowed to spill past the card.
Item {
    id: root

    // Adds the playlist button, which emits `createPlaylist`.
    property bool showsCreatePlaylist: false

    signal upload()
    signal createPlaylist()

    implicitWidth: 720
    implicitHeight: Math.max(content.implicitHeight, 220) + 52

    KestroShapePainter {
        anchors.fill: parent
        cornerRadius: 22
        colors: [KestroTokens.alpha(KestroTokens.accent, 0.14), KestroTokens.alpha(KestroTokens.surface, 0.95),
                 KestroTokens.background]
        start: Qt.point(0, 0)
        end: Qt.point(1, 1)
        strokeColor: KestroTokens.alpha("#ffffff", 0.08)
        strokeWidth: 1
    }

    // The glow: 220 points wide at the content's top-trailing corner, moved 40 right and 70 up.
    KestroShapePainter {
        objectName: "glow"
        width: 220
        height: 220
        x: root.width - 28 - width + 40
        y: 26 - 70
        cornerRadius: 110
        radial: true
        radialRadius: 140
        colors: [KestroTokens.alpha(KestroTokens.accentLight, 0.22), KestroTokens.alpha(KestroTokens.accentLight, 0.22),
                 KestroTokens.alpha(KestroTokens.accentLight, 0)]
        stops: [0, 10 / 140, 1]
    }

    Column {
        id: content
        x: 28
        y: 26
        width: root.width - 56
        spacing: 10

        KestroText {
            text: "KESTRO"
            size: 13.5
            weight: Font.Bold
            tracking: 1.8
            color: KestroTokens.alpha(KestroTokens.accentLight, 0.9)
        }
        KestroText {
            text: "Studio"
            size: 28
            weight: Font.Black
        }
        KestroText {
            width: Math.min(520, content.width)
            wrapMode: Text.Wrap
            text: "あなたが公開した楽曲・アルバム・プレイリストと、書いた記事をまとめて管理できます。"
            size: 13
            weight: Font.Medium
            color: KestroTokens.textSecondary
        }
        Row {
            topPadding: 4
            spacing: 10
            KestroPrimaryButton {
                objectName: "uploadButton"
                anchors.verticalCenter: parent.verticalCenter
                title: "楽曲をアップロード"
                iconName: "plus"
                onClicked: root.upload()
            }
            KestroSecondaryButton {
                objectName: "createPlaylistButton"
                visible: root.showsCreatePlaylist
                anchors.verticalCenter: parent.verticalCenter
                title: "プレイリストを作成"
                iconName: "plus"
                tint: KestroTokens.textPrimary
                onClicked: root.createPlaylist()
            }
        }
    }
}
