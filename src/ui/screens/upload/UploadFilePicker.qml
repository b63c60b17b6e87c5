import QtQuick

// What the upload page asks of a file picker: to show itself for one purpose, then to tell the
// files picked (possibly none) and that it closed. The app's picker is UploadFileDialog, the
// platform's file dialog; tests give one that answers at once.
Item {
    id: picker

    enum Purpose { Audio, TrackCover, AlbumCover }

    signal presentRequested(int purpose, bool allowsMultiple)
    // Local file URLs in the order the user picked them.
    signal picked(int purpose, var urls)
    signal closed(int purpose)

    function present(purpose: int, allowsMultiple: bool) {
        picker.presentRequested(purpose, allowsMultiple)
    }
}
