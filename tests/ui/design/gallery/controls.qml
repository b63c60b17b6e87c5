Rectangle {
    width: 900; height: 620
    color: KestroTokens.background
    Column {
        x: 24; y: 24; spacing: 22
        Row {
            spacing: 16
            KestroPrimaryButton { title: "楽曲をアップロード"; iconName: "plus" }
            KestroPrimaryButton { title: "保存" }
            KestroPrimaryButton { title: "保存"; iconName: "checkmark"; isBusy: true }
            KestroSecondaryButton { title: "プレイリストを作成"; iconName: "plus"; tint: KestroTokens.textPrimary }
            KestroSecondaryButton { title: "フォロー中"; tint: KestroTokens.textMuted }
        }
        Row {
            spacing: 16
            KestroTextField { width: 240; placeholder: "メールアドレス" }
            KestroTextField { width: 240; placeholder: "メールアドレス"; text: "user@example.com" }
            KestroTextField { width: 240; placeholder: "パスワード"; isSecure: true; text: "hunter22" }
        }
        Row {
            spacing: 16
            KestroVisibilityToggle { isPublic: true }
            KestroVisibilityToggle { isPublic: false }
            KestroVisibilityToggle { isPublic: true; disabled: true }
            KestroIconButton { iconName: "pencil" }
            KestroIconButton { iconName: "trash"; tint: KestroTokens.pink }
            KestroIconButton { iconName: "arrow.up.right" }
            KestroPlayButton { isPlaying: false; size: 26; iconSize: 10 }
            KestroPlayButton { isPlaying: true; size: 26; iconSize: 10 }
            KestroPlayButton { isPlaying: false; size: 24; iconSize: 9 }
            KestroEqBars {}
            KestroSpinner { small: true; color: KestroTokens.accent }
            KestroSpinner { color: KestroTokens.accent }
        }
        Row {
            spacing: 10
            KestroChip { title: "すべて"; selected: true }
            KestroChip { title: "Lo-Fi"; selected: false }
            KestroChip { title: "シティポップ"; selected: false }
            Item { width: 60; height: 30; clip: false
                KestroChip { title: "とても長いジャンルの名前のチップ"; selected: true } }
        }
        Column {
            spacing: 10
            KestroPillTabs { titles: ["フォロー中", "フォロワー", "おすすめ"]; selection: 1 }
            KestroPillTabs { titles: ["すべて", "公開中", "満席"]; selection: -1 }
            KestroPillTabs { titles: ["同じ", "同じ"]; selection: 0 }
            KestroPillTabs { titles: [] }
        }
        Row {
            spacing: 18
            KestroStars { filled: -1; size: 10 }
            KestroStars { filled: 0; size: 10 }
            KestroStars { filled: 3; size: 10 }
            KestroStars { filled: 5; size: 10 }
            KestroStars { filled: 7; size: 14 }
        }
        KestroChipFlowLayout {
            width: 360; spacing: 8
            Repeater {
                model: ["ポップ", "ロック", "ジャズ", "エレクトロニカ", "ヒップホップ", "アンビエント", "Lo-Fi", "クラシック"]
                KestroChip { required property string modelData; title: modelData; selected: modelData === "ジャズ" }
            }
        }
    }
}
