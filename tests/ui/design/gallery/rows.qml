Rectangle {
    width: 700; height: 640
    color: KestroTokens.background
    property var sample: ({ title: "夜明けのシグナル", creatorName: "Aoi", genre: "シティポップ", creationOrigin: "human",
        art: "linear-gradient(135deg,#6E8BFF,#B96EFF)", durationSeconds: 245, ratingAvg: 3.5, playCount: 1000 })
    Column {
        x: 24; y: 24; width: 652; spacing: 6
        KestroTrackRow { width: parent.width; track: sample; showsMeta: true; isPlaying: false; showsPlayButton: true }
        KestroTrackRow { width: parent.width; track: sample; showsMeta: true; isPlaying: true; showsPlayButton: true }
        KestroTrackRow { width: parent.width; track: sample; showsMeta: false; isPlaying: false }
        KestroTrackRow { width: parent.width; showsMeta: true; isPlaying: false
            track: ({ title: "<b>HTMLは表示しない</b>", creatorName: "<img src='http://x'>", genre: "ロック",
                      art: "#FF6952", durationSeconds: 3600, playCount: 12345 }) }
        KestroCreatorRow { width: parent.width; showFollowButton: true; isFollowing: false; followButtonEnabled: true
            creator: ({ displayName: "aoi", subtitle: "@aoi · フォロワー 120", bio: "東京のプロデューサー。夜の街をテーマにしたシティポップとアンビエントを作っています。長い自己紹介は二行で切り詰められます。ここまで書けば確実に二行を超えるはずです。", avatarGradient: "linear-gradient(135deg,#FF6952,#FF9A4A)" }) }
        KestroCreatorRow { width: parent.width; showFollowButton: true; isFollowing: true; followButtonEnabled: true
            creator: ({ displayName: "Ren", subtitle: "@ren" }) }
        KestroCreatorRow { width: parent.width; showFollowButton: false; creator: ({ displayName: "", subtitle: "クリエイター" }) }
        KestroPlaylistRow { width: parent.width; title: "夏のプレイリスト"; subtitle: "24 曲 · Aoi"; art: "linear-gradient(135deg,#4AC89B,#6E8BFF)" }
        KestroPlaylistRow { width: parent.width; title: "アートなし"; subtitle: "placeholder" }
    }
}
