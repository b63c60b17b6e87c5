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
            trailingAction: () => row.uploadRequested()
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
            togglePublicAction: value => row.trackVisibilityRequested(Number(row.itemId), value)
            editAction: () => row.editTrackRequested(Number(row.itemId))
            deleteAction: () => row.deleteTrackRequested(Number(row.itemId))
            openAction: () => row.openTrackRequested(Number(row.itemId))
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
                trailingAction: () => row.uploadRequested()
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
            trailingAction: () => row.createPlaylistRequested()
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
            togglePublicAction: value => row.playlistVisibilityRequested(String(row.itemId), value)
            deleteAction: () => row.deletePlaylistRequested(String(row.itemId))
            openAction: () => row.openPlaylistRequested(String(row.itemId))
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
