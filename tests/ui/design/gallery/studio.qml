Rectangle {
    width: 900; height: 900
    color: KestroTokens.background
    Column {
        x: 34; y: 80; width: 832; spacing: 18
        KestroStudioHero { width: parent.width; showsCreatePlaylist: true }
        KestroStudioHero { width: 600 }
        Row {
            spacing: 12
            KestroStatCard { width: 180; label: "plays 再生数"; value: 12345678 }
            KestroStatCard { width: 180; label: "いいね"; value: -42 }
            KestroStatCard { width: 180; label: "followers"; value: 0 }
        }
        KestroStudioRow { width: parent.width; art: "linear-gradient(135deg,#6E8BFF,#B96EFF)"; title: "夜明けのシグナル"
            subtitle: "2024/05/01 · 1,234 再生"; ratingAvg: 3.5; isPublic: true
            showsVisibilityToggle: true; showsEdit: true; showsDelete: true; showsOpen: true }
        KestroStudioRow { width: parent.width; art: "#FF6952"; title: "操作なしの行"; subtitle: "サブタイトル" }
        KestroStudioRow { width: parent.width; art: "covers/a.png"
            title: "とても長いタイトルがここに入ってしまった場合には一行で切り詰められて表示されることを確認するための行"
            subtitle: "非公開の楽曲"; ratingAvg: 0; isPublic: false; showsVisibilityToggle: true }
    }
}
