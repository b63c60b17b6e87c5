import QtQuick
import QtQuick.Templates as T
import Kestro.App
import Kestro.Design
import Kestro.Screens
import Kestro.Studio

// The creator's dashboard: the header card, four statistics, then the uploaded tracks, albums,
// playlists and written articles, each row with its visibility, edit, delete and open controls.
// Deletes are confirmed first; playlists are created in a sheet. Loads each time it comes on
// display (its view model loads again when the signed-in profile changes); never navigates
// itself. From the keyboard the rows are a list: arrows move, Return opens a track or playlist.
ScreenPage {
    id: view
    objectName: "studioView"

    required property AppEnvironment environment
    signal openTrack(real trackId)
    signal editTrack(real trackId)
    signal openPlaylist(string playlistId)
    signal upload()
    signal browseArticles()

    viewModel: pageModel
    // The dashboard shows its own empty sections, so an empty studio is its content too.
    emptyShowsContent: true

    StudioViewModel {
        id: pageModel
        environment: view.environment
    }

    Rectangle {
        anchors.fill: parent
        color: KestroTokens.background
    }

    ListView {
        id: dashboard
        objectName: "dashboard"
        T.ScrollBar.vertical: KestroScrollBar {}
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        topMargin: 8
        bottomMargin: 32
        // Rows are made as they scroll into view.
        model: pageModel.rows
        // Tab reaches the list; arrows move its current row (kept in view), Return opens it.
        activeFocusOnTab: true
        keyNavigationEnabled: true
        Accessible.role: Accessible.List
        Accessible.name: "Studio"
        Keys.onReturnPressed: dashboard.openCurrent()
        Keys.onEnterPressed: dashboard.openCurrent()
        function openCurrent() {
            const row = dashboard.currentItem as StudioDashboardRow
            if (row)
                row.open()
        }
        readonly property real columnWidth: Math.max(0, width - 2 * KestroTokens.pageMargin)
        property bool userScrolled: false
        onMovementStarted: userScrolled = true

        header: Column {
            x: KestroTokens.pageMargin
            width: dashboard.columnWidth
            spacing: 28
            // The header gets its height once its rows are laid out, after the list placed
            // itself; until the user scrolls, the list starts at the top of the header.
            onHeightChanged: if (!dashboard.userScrolled) dashboard.contentY = dashboard.originY - dashboard.topMargin

            KestroStudioHero {
                objectName: "hero"
                width: parent.width
                showsCreatePlaylist: true
                onCreatePlaylist: pageModel.showCreatePlaylist = true
                onUpload: view.upload()
            }

            Row {
                objectName: "stats"
                width: parent.width
                spacing: 10
                readonly property real cardWidth: Math.max(10, (width - 3 * spacing) / 4)

                KestroStatCard { objectName: "trackStat"; width: parent.cardWidth; label: "楽曲"; value: pageModel.trackCount }
                KestroStatCard { objectName: "albumStat"; width: parent.cardWidth; label: "アルバム"; value: 0 }
                KestroStatCard {
                    objectName: "playlistStat"
                    width: parent.cardWidth
                    label: "プレイリスト"
                    value: pageModel.playlistCount
                }
                KestroStatCard { objectName: "articleStat"; width: parent.cardWidth; label: "記事"; value: 0 }
            }
        }

        delegate: StudioDashboardRow {
            x: KestroTokens.pageMargin
            width: dashboard.columnWidth
            onUploadRequested: view.upload()
            onCreatePlaylistRequested: pageModel.showCreatePlaylist = true
            onBrowseArticlesRequested: view.browseArticles()
            onTrackVisibilityRequested: (trackId, isPublic) => pageModel.toggleTrackPublic(trackId, isPublic)
            onPlaylistVisibilityRequested: (playlistId, isPublic) => pageModel.togglePlaylistPublic(playlistId, isPublic)
            onEditTrackRequested: trackId => view.editTrack(trackId)
            onDeleteTrackRequested: trackId => pageModel.requestTrackDeletion(trackId)
            onDeletePlaylistRequested: playlistId => pageModel.requestPlaylistDeletion(playlistId)
            onOpenTrackRequested: trackId => view.openTrack(trackId)
            onOpenPlaylistRequested: playlistId => view.openPlaylist(playlistId)
        }

        // The only place an action's failure shows; it stays until an action succeeds.
        footer: Item {
            x: KestroTokens.pageMargin
            width: dashboard.columnWidth
            height: actionError.visible ? actionError.implicitHeight + 28 : 0

            KestroText {
                id: actionError
                objectName: "actionError"
                y: 28
                width: parent.width
                visible: pageModel.actionError.length > 0
                wrapMode: Text.Wrap
                text: pageModel.actionError
                size: 12
                weight: Font.Medium
                color: KestroTokens.pink
            }
        }
    }

    StudioDeleteDialog {
        objectName: "deleteTrackDialog"
        title: "この楽曲を削除しますか？"
        message: pageModel.pendingDeleteTrackTitle
        presented: pageModel.hasPendingDeleteTrack
        onConfirmed: pageModel.confirmTrackDeletion()
        onDismissed: pageModel.dismissTrackDeletion()
    }

    StudioDeleteDialog {
        objectName: "deletePlaylistDialog"
        title: "このプレイリストを削除しますか？"
        message: ""
        presented: pageModel.hasPendingDeletePlaylist
        onConfirmed: pageModel.confirmPlaylistDeletion()
        onDismissed: pageModel.dismissPlaylistDeletion()
    }

    StudioCreatePlaylistSheet {
        objectName: "createPlaylistSheet"
        viewModel: pageModel
        onCreateRequested: pageModel.startCreatePlaylist()
    }
}
