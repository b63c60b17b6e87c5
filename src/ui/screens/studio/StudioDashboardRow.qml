import QtQuick
import Kestro.Design

// One entry of the dashboard's list (a row of StudioDashboardRows): a section header, a track or
// playlist row, a section's empty box, or the albums and articles sections, which are always
// empty. The space above it is the gap the dashboard's column keeps there: 28 before a section,
// 12 under a header and 8 between rows. It only reports what was pressed.
Item {
    id: row

    required property string kind
    required property bool firstInSection
    required property var itemId
    required property string art
    required property string title
    required property string subtitle
    required property var ratingAvg
    required property bool isPublic

    signal uploadRequested()
    signal createPlaylistRequested()
    signal browseArticlesRequested()
    signal trackVisibilityRequested(real trackId, bool isPublic)
    signal playlistVisibilityRequested(string playlistId, bool isPublic)
    signal editTrackRequested(real trackId)
    signal deleteTrackRequested(real trackId)
    signal deletePlaylistRequested(string playlistId)
    signal openTrackRequested(real trackId)
    signal openPlaylistRequested(string playlistId)

    readonly property real gap: kind === "track" || kind === "playlist" ? (firstInSection ? 12 : 8)
                              : kind === "tracksEmpty" || kind === "playlistsEmpty" ? 12 : 28

    implicitHeight: gap + content.height

    readonly property bool opens: kind === "track" || kind === "playlist"
    // The list's current row, while the list has the keyboard.
    readonly property bool keyboardCurrent: ListView.isCurrentItem && ListView.view !== null && ListView.view.activeFocus

    // What a screen reader says of the row: its title and subtitle, or its section's title.
    Accessible.role: opens ? Accessible.ListItem : Accessible.StaticText
    Accessible.name: {
        switch (kind) {
        case "track":
        case "playlist": return subtitle.length > 0 ? title + "、" + subtitle : title
        case "tracksHeader": return "アップロードした楽曲"
        case "tracksEmpty": return "まだ公開した楽曲がありません"
        case "albums": return "アルバム"
        case "playlistsHeader": return "プレイリスト"
        case "playlistsEmpty": return "まだプレイリストがありません"
        case "articles": return "書いた記事"
        }
        return ""
    }

    // Return on the list's current row: a track or playlist opens.
    function open() {
        if (kind === "track")
            openTrackRequested(Number(itemId))
        else if (kind === "playlist")
            openPlaylistRequested(String(itemId))
    }

    Rectangle {
        objectName: "focusRing"
        x: -KestroTokens.focusRingWidth
        y: row.gap - KestroTokens.focusRingWidth
        width: row.width + 2 * KestroTokens.focusRingWidth
        height: content.height + 2 * KestroTokens.focusRingWidth
        z: 1
        visible: row.keyboardCurrent
        color: "transparent"
        radius: 14
        border.color: KestroTokens.focusRing
        border.width: KestroTokens.focusRingWidth
    }

    Loader {
        id: content
        y: row.gap
        width: row.width
        sourceComponent: {
            switch (row.kind) {
            case "tracksHeader": return tracksHeader
            case "track": return trackRow
            case "tracksEmpty": return tracksEmpty
            case "albums": return albumsSection
            case "playlistsHeader": return playlistsHeader
            case "playlist": return playlistRow
            case "playlistsEmpty": return playlistsEmpty
            case "articles": return articlesSection
            }
            return null
        }
    }

    Component {
        id: tracksHeader
        KestroSectionHeader {
            objectName: "tracksHeader"
            title: "アップロードした楽曲"
            systemImage: "music.note"
            trailingActionTitle: "楽曲をアップロード"
            showsTrailingButton: true
            onTrailingActionTriggered: row.uploadRequested()
        }
    }

    Component {
        id: trackRow
        KestroStudioRow {
            objectName: "trackRow"
            art: row.art
            title: row.title
            subtitle: row.subtitle
            ratingAvg: row.ratingAvg
            isPublic: row.isPublic
            showsVisibilityToggle: true
            showsEdit: true
            showsDelete: true
            showsOpen: true
            onVisibilityChangeRequested: value => row.trackVisibilityRequested(Number(row.itemId), value)
            onEditRequested: row.editTrackRequested(Number(row.itemId))
            onDeleteRequested: row.deleteTrackRequested(Number(row.itemId))
            onOpenRequested: row.openTrackRequested(Number(row.itemId))
        }
    }

    Component {
        id: tracksEmpty
        KestroDashedEmpty {
            objectName: "tracksEmpty"
            message: "まだ公開した楽曲がありません"
            cta: "楽曲をアップロード"
            onClicked: row.uploadRequested()
        }
    }

    Component {
        id: albumsSection
        Column {
            objectName: "albumsSection"
            spacing: 12
            KestroSectionHeader {
                width: parent.width
                title: "アルバム"
                systemImage: "opticaldisc"
                trailingActionTitle: "アルバムを公開"
                showsTrailingButton: true
                onTrailingActionTriggered: row.uploadRequested()
            }
            KestroDashedEmpty {
                objectName: "albumsEmpty"
                width: parent.width
                message: "まだ公開したアルバムがありません"
                cta: "アルバムを公開"
                onClicked: row.uploadRequested()
            }
        }
    }

    Component {
        id: playlistsHeader
        KestroSectionHeader {
            objectName: "playlistsHeader"
            title: "プレイリスト"
            systemImage: "music.note.list"
            trailingActionTitle: "プレイリストを作成"
            showsTrailingButton: true
            onTrailingActionTriggered: row.createPlaylistRequested()
        }
    }

    Component {
        id: playlistRow
        KestroStudioRow {
            objectName: "playlistRow"
            art: row.art
            title: row.title
            subtitle: row.subtitle
            isPublic: row.isPublic
            showsVisibilityToggle: true
            showsDelete: true
            showsOpen: true
            onVisibilityChangeRequested: value => row.playlistVisibilityRequested(String(row.itemId), value)
            onDeleteRequested: row.deletePlaylistRequested(String(row.itemId))
            onOpenRequested: row.openPlaylistRequested(String(row.itemId))
        }
    }

    Component {
        id: playlistsEmpty
        KestroDashedEmpty {
            objectName: "playlistsEmpty"
            message: "まだプレイリストがありません"
            cta: "プレイリストを作成"
            onClicked: row.createPlaylistRequested()
        }
    }

    Component {
        id: articlesSection
        Column {
            objectName: "articlesSection"
            spacing: 12
            KestroSectionHeader {
                width: parent.width
                title: "書いた記事"
                systemImage: "book"
            }
            KestroDashedEmpty {
                objectName: "articlesEmpty"
                width: parent.width
                message: "まだ記事がありません"
                cta: "記事を探す"
                onClicked: row.browseArticlesRequested()
            }
        }
    }
}
