import QtQuick
import QtQuick.Templates as T
import Kestro.App
import Kestro.Design
import Kestro.Upload

// The upload section: one scrolling page on which a signed-in creator publishes a single track
// or an album. The page makes its form (UploadViewModel) and keeps only what it presents: which
// file picker is open.
// It asks its owner to leave (`cancel`) and to open what it published; it never navigates.
Item {
    id: page
    objectName: "uploadView"

    required property AppEnvironment environment
    // Where picked files come from: the platform's file dialog, unless the owner gives another.
    property UploadFilePicker filePicker: fileDialog

    readonly property UploadViewModel viewModel: uploadModel
    readonly property UploadPageState pageState: presentation
    readonly property bool albumMode: uploadModel.mode === UploadViewModel.Album

    property alias isAudioImporterPresented: presentation.isAudioImporterPresented
    property alias isCoverImporterPresented: presentation.isCoverImporterPresented
    property alias isAlbumCoverImporterPresented: presentation.isAlbumCoverImporterPresented
    property alias isPublic: uploadModel.isPublic
    property alias customTagDraft: uploadModel.customTagDraft
    property alias showCustomTagField: uploadModel.showCustomTagField

    signal cancel()
    signal publishedTrack(real trackId)
    signal publishedAlbum(real albumId)

    UploadViewModel {
        id: uploadModel
        environment: page.environment
        // The library is asked for whenever the album form comes up, not on the first showing.
        onModeChanged: if (page.albumMode) uploadModel.libraryPicker.request()
        onTrackPublished: trackId => page.publishedTrack(trackId)
        onAlbumPublished: albumId => page.publishedAlbum(albumId)
    }

    UploadPageState {
        id: presentation
        onCancelRequested: page.cancel()
        onOpenTrackRequested: trackId => page.publishedTrack(trackId)
        onOpenAlbumRequested: albumId => page.publishedAlbum(albumId)

        onIsAudioImporterPresentedChanged: {
            if (isAudioImporterPresented)
                page.filePicker.present(UploadFilePicker.Audio, page.albumMode)
        }
        onIsCoverImporterPresentedChanged: {
            if (isCoverImporterPresented)
                page.filePicker.present(UploadFilePicker.TrackCover, false)
        }
        onIsAlbumCoverImporterPresentedChanged: {
            if (isAlbumCoverImporterPresented)
                page.filePicker.present(UploadFilePicker.AlbumCover, false)
        }
    }

    UploadFileDialog {
        id: fileDialog
    }

    Connections {
        target: page.filePicker

        function onPicked(purpose: int, urls: var) {
            if (purpose === UploadFilePicker.Audio)
                uploadModel.takeAudioFiles(urls)
            else if (urls.length > 0 && purpose === UploadFilePicker.TrackCover)
                uploadModel.takeTrackCover(urls[0])
            else if (urls.length > 0)
                uploadModel.takeAlbumCover(urls[0])
        }

        function onClosed(purpose: int) {
            if (purpose === UploadFilePicker.Audio)
                presentation.isAudioImporterPresented = false
            else if (purpose === UploadFilePicker.TrackCover)
                presentation.isCoverImporterPresented = false
            else
                presentation.isAlbumCoverImporterPresented = false
        }
    }

    Rectangle {
        anchors.fill: parent
        color: KestroTokens.background
    }

    Flickable {
        id: scroll
        objectName: "uploadScroll"
        T.ScrollBar.vertical: KestroScrollBar {}
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 40
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        // A control that takes the keyboard focus outside the visible part scrolls into view.
        function reveal(item: Item) {
            if (!item || !scroll.contentItem || !page.visible)
                return
            let inside = item.parent
            while (inside && inside !== scroll.contentItem)
                inside = inside.parent
            if (!inside)
                return
            const top = item.mapToItem(scroll.contentItem, 0, 0).y - 16
            const bottom = top + item.height + 32
            if (top < scroll.contentY)
                scroll.contentY = Math.max(0, top)
            else if (bottom > scroll.contentY + scroll.height)
                scroll.contentY = Math.min(Math.max(0, scroll.contentHeight - scroll.height), bottom - scroll.height)
        }

        Connections {
            target: page.Window.window
            function onActiveFocusItemChanged() { scroll.reveal(page.Window.activeFocusItem) }
        }

        Column {
            id: column
            x: KestroTokens.pageMargin
            y: 20
            width: Math.min(scroll.width, 720) - 2 * KestroTokens.pageMargin
            spacing: 18

            KestroText {
                objectName: "pageTitle"
                width: parent.width
                wrapMode: Text.Wrap
                text: "アップロード"
                size: 22
                weight: Font.Black
            }

            KestroText {
                objectName: "pageSubtitle"
                width: parent.width
                wrapMode: Text.Wrap
                text: "作った楽曲やアルバムを公開して、コミュニティのレビューをもらいましょう。"
                size: 13
                weight: Font.Medium
                color: KestroTokens.textMuted
            }

            Row {
                objectName: "modeSwitch"
                spacing: 8

                Repeater {
                    model: [UploadViewModel.Track, UploadViewModel.Album]

                    UploadCapsuleTab {
                        required property int modelData
                        objectName: modelData === UploadViewModel.Album ? "modeAlbum" : "modeTrack"
                        title: uploadModel.modeTitle(modelData)
                        selected: uploadModel.mode === modelData
                        onClicked: uploadModel.selectMode(modelData)
                    }
                }
            }

            UploadTrackForm {
                objectName: "trackForm"
                visible: !page.albumMode
                width: column.width
                viewModel: uploadModel
                pageState: presentation
            }

            UploadAlbumForm {
                objectName: "albumForm"
                visible: page.albumMode
                width: column.width
                viewModel: uploadModel
                pageState: presentation
            }
        }
    }
}
