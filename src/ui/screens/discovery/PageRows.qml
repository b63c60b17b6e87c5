import QtQuick

// Rows inside a page that scrolls as a whole (`page`): the item is as tall as its rows, but only
// the rows within the page's view and its cache are built, by a list that shows just that stretch
// of them (until a row is built its height is the list's estimate). `contentTop` is where the item
// starts in the page's content.
Item {
    id: rows

    required property Flickable page
    required property real contentTop
    property alias spacing: stretch.spacing
    property alias model: stretch.model
    property alias delegate: stretch.delegate
    readonly property int count: stretch.count

    readonly property real cache: 320
    // The stretch of the rows the page shows, in this item's coordinates.
    readonly property real shownTop: Math.min(stretch.contentHeight, Math.max(0, page.contentY - cache - contentTop))
    readonly property real shownBottom: Math.max(shownTop, page.contentY + page.height + cache - contentTop)

    implicitHeight: count > 0 ? stretch.contentHeight : 0

    // Out of view the list shows nothing (a list of no height still makes its first row).
    ListView {
        id: stretch
        visible: height > 0
        y: rows.shownTop
        width: rows.width
        height: rows.shownBottom - rows.shownTop
        contentY: rows.shownTop + originY
        interactive: false
        cacheBuffer: 0
        reuseItems: false
        // No current item, which a list would keep built wherever it scrolls.
        currentIndex: -1
    }
}
