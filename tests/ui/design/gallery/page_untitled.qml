KestroPage {
    width: 600; height: 260
    subtitle: "タイトルなしでは表示されない"
    KestroSectionHeader { width: parent.width; title: "見出しのみ" }
}
