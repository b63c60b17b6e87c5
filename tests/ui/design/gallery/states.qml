Rectangle {
    width: 900; height: 760
    color: KestroTokens.background
    Column {
        x: 24; y: 24; width: 852; spacing: 20
        Row {
            spacing: 20
            KestroEmptyState { width: 400; title: "見つかりません"; systemImage: "magnifyingglass"
                message: "楽曲が存在しないか削除されています。とても長い説明文は複数の行に折り返され、それぞれの行が中央に揃えられます。" }
            KestroEmptyState { width: 400; title: "エラー"; systemImage: "exclamationmark.triangle" }
        }
        KestroDashedEmpty { width: 600; message: "まだプレイリストがありません"; cta: "プレイリストを作成" }
        Row {
            spacing: 30
            Item { width: 260; height: 120
                KestroCardBackground { anchors.fill: parent }
                KestroText { anchors.centerIn: parent; text: "カード背景" } }
            Item { width: 260; height: 120
                KestroSurfacePanel { anchors.fill: parent; cornerRadius: 14; fillOpacity: 0.8; strokeOpacity: 0.06 }
                KestroText { anchors.centerIn: parent; text: "surfacePanel 14 / 0.8 / 0.06" } }
            Item { width: 260; height: 120
                KestroSurfacePanel { anchors.fill: parent; cornerRadius: 16; fillOpacity: 0.7; strokeOpacity: 0.07 }
                KestroText { anchors.centerIn: parent; text: "surfacePanel 16 / 0.7 / 0.07" } }
        }
        KestroLoadingView { width: 852; height: 160 }
    }
}
