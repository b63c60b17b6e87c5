Rectangle {
    width: 920; height: 560
    color: KestroTokens.background
    property var sample: ({ title: "夜明けのシグナル", creatorName: "Aoi", genre: "シティポップ",
        art: "linear-gradient(135deg,#6E8BFF,#B96EFF)", durationSeconds: 3725, ratingAvg: 3.5, playCount: 12345 })
    Grid {
        x: 24; y: 24; columns: 2; spacing: 16
        KestroFeedCard { width: 430; track: sample; isCurrent: false; isPlaying: false }
        KestroFeedCard { width: 430; track: sample; isCurrent: true; isPlaying: true }
        KestroFeedCard { width: 430; track: sample; isCurrent: false; isPlaying: true }
        KestroFeedCard { width: 430; isCurrent: true; isPlaying: false
            track: ({ title: "とても長いタイトルが一行に収まらない場合の表示を確かめるための曲名", creatorName: "とても長いクリエイター名の人",
                      genre: "アンビエント", art: "", durationSeconds: 59, ratingAvg: 7.0, playCount: 999 }) }
    }
    Row {
        x: 24; y: 300; spacing: 16
        KestroTile { width: 150; art: "linear-gradient(135deg,#FF6952,#FF9A4A)"; title: "夏のプレイリスト"; subtitle: "24 曲" }
        KestroTile { width: 150; title: "アートなし"; subtitle: "placeholder" }
        KestroTile { width: 150; art: ""; title: "空のアート"; subtitle: "fallback palette" }
        KestroTile { width: 150; art: "#FF6952"; title: "とても長いタイトルのタイル"; subtitle: "とても長いサブタイトルのタイル" }
    }
}
