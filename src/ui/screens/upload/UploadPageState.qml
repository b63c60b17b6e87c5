import QtQuick

// The upload page's own presentation state, which its sections read and change: which picker
// is open. The page's choices that belong to its user (the visibility of the next publication,
// the custom tag being typed) live with the form, which keeps them for that user only. The
// intents reach the page's owner through the page.
QtObject {
    property bool isAudioImporterPresented: false
    property bool isCoverImporterPresented: false
    property bool isAlbumCoverImporterPresented: false

    signal cancelRequested()
    signal openTrackRequested(real trackId)
    signal openAlbumRequested(real albumId)
}
