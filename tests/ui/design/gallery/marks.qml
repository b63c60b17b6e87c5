Rectangle {
    width: 420; height: 140
    color: KestroTokens.background
    Row {
        x: 20; y: 20; spacing: 24
        KestroIcon { name: "apple.logo"; size: 64; color: "#ffffff" }
        Rectangle { width: 100; height: 100; radius: 12; color: "#ffffff"
            KestroIcon { anchors.centerIn: parent; name: "GoogleG"; size: 60 } }
        KestroIcon { name: "apple.logo"; size: 14; color: "#ffffff" }
        KestroIcon { name: "GoogleG"; size: 15 }
        Flickable {
            width: 80; height: 100; contentHeight: 400; clip: true
            Rectangle { width: 60; height: 400; color: KestroTokens.surface }
            ScrollBar.vertical: KestroScrollBar { policy: ScrollBar.AlwaysOn; active: true }
        }
    }
}
