import QtQuick

// The upload page's own presentation state, which its sections read and change: which picker
// is open, the visibility of the next publication (kept across forms and publications), and
// the custom tag being typed. The intents reach the page's owner through the page.
QtObject {
    property bool isAudioImporterPresented: false
    property bool isCoverImporterPresented: false
    property bool isAlbumCoverImporterPresented: false
    property bool isPublic: true
    property string customTagDraft: ""
    property bool showCustomTagField: false

    signal cancelRequested()
    signal openTrackRequested(real trackId)
    signal openAlbumRequested(real albumId)
}
