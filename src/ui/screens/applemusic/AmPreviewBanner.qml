import QtQuick
import Kestro.Design
import Kestro.AppleMusic

// Why only a preview plays, with the way to full playback: connecting Apple Music, subscribing, or
// (for an authorization that can play neither) the note alone.
Row {
    id: banner

    property int variant: AppleMusicTrackDetailViewModel.Connect
    property bool authorizing: false

    signal connectClicked()
    signal subscribeClicked()

    spacing: 10

    AmCapsuleButton {
        objectName: "bannerButton"
        anchors.verticalCenter: parent.verticalCenter
        visible: banner.variant !== AppleMusicTrackDetailViewModel.PreviewOnly
        label: banner.variant === AppleMusicTrackDetailViewModel.Connect && banner.authorizing ? "連携中…" : "フルを聴く"
        enabled: !(banner.variant === AppleMusicTrackDetailViewModel.Connect && banner.authorizing)
        onClicked: banner.variant === AppleMusicTrackDetailViewModel.Connect ? banner.connectClicked() : banner.subscribeClicked()
    }
    KestroText {
        objectName: "bannerText"
        anchors.verticalCenter: parent.verticalCenter
        text: banner.variant === AppleMusicTrackDetailViewModel.Connect ? "プレビュー再生中 · Apple Music 連携でフル再生"
            : banner.variant === AppleMusicTrackDetailViewModel.Subscribe ? "プレビュー再生中 · サブスクリプションが必要です"
            : "プレビュー再生中（MusicKit フル再生に失敗）"
        size: 11
        weight: Font.Medium
        color: KestroTokens.textMuted
    }
}
