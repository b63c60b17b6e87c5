KestroPage {
    width: 900; height: 640
    title: "ライブラリ"
    subtitle: "保存したプレイリストといいねした曲"
    KestroSectionHeader { width: parent.width; title: "プレイリスト"; systemImage: "music.note.list"; trailing: "12 件" }
    Item { width: 1; height: 16 }
    KestroSectionHeader { width: parent.width; title: "ジャンルリーダー"; systemImage: "tag"
        trailing: "ignored"; trailingActionTitle: "すべて見る"; showsTrailingButton: true }
    Item { width: 1; height: 16 }
    KestroSectionHeader { width: parent.width; title: "アイコンなし"; trailingActionTitle: "ボタンなし" }
    Item { width: 1; height: 16 }
    KestroSectionHeader { width: parent.width; title: "トレーリングなし" }
    Item { width: 1; height: 16 }
    KestroEmptyState { width: parent.width; title: "まだアルバムがありません。"; systemImage: "opticaldisc"
        message: "アップロード画面からアルバムを公開できます" }
}
