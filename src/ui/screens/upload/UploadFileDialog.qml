import QtQuick
import QtQuick.Dialogs
import QtCore
import Kestro.Upload

// The upload page's file picker in the app: the platform's file dialog, for audio files (one,
// or several for an album) or one cover image. A cancelled dialog picks nothing. One dialog
// serves the page's three pickers, which never show at once; it opens in the home folder and
// then wherever the user last picked.
UploadFilePicker {
    id: picker

    property int purpose: UploadFilePicker.Audio

    // Generic audio with MP3, WAV, MPEG-4 audio and FLAC first; generic images with PNG, JPEG and
    // WebP first.
    readonly property list<string> audioFilters: [
        "オーディオファイル (*.mp3 *.wav *.m4a *.mp4 *.aac *.flac *.aif *.aiff *.ogg *.oga *.opus *.wma *.ape *.mpc *.wv *.caf)"
    ]
    readonly property list<string> imageFilters: [
        "画像ファイル (*.png *.jpg *.jpeg *.webp *.gif *.bmp *.tif *.tiff *.heic)"
    ]

    onPresentRequested: (purpose, allowsMultiple) => {
        if (dialog.visible)
            return
        picker.purpose = purpose
        dialog.fileMode = allowsMultiple ? FileDialog.OpenFiles : FileDialog.OpenFile
        dialog.nameFilters = purpose === UploadFilePicker.Audio ? picker.audioFilters : picker.imageFilters
        dialog.parentWindow = picker.Window.window
        dialog.open()
    }

    FileDialog {
        id: dialog
        objectName: "fileDialog"
        currentFolder: StandardPaths.standardLocations(StandardPaths.HomeLocation)[0]
        onAccepted: {
            picker.picked(picker.purpose, dialog.selectedFiles)
            picker.closed(picker.purpose)
        }
        onRejected: picker.closed(picker.purpose)
    }
}
