import QtQml

// The column arithmetic of an adaptive grid: as many columns of at least `minimumWidth` as fit in
// `width` with `spacing` between them (one at least), and the width each column then takes, the
// spare width shared out. A GridView's cell holds a column and the gap after it (`cellWidth`), so
// such a view is `width + spacing` wide; a Grid positioner lays `columnWidth` items `spacing` apart.
QtObject {
    property real width: 0
    property real minimumWidth: 1
    property real spacing: 0

    readonly property int columns: Math.max(1, Math.floor((width + spacing) / (minimumWidth + spacing)))
    readonly property real columnWidth: (width - (columns - 1) * spacing) / columns
    readonly property real cellWidth: (width + spacing) / columns
}
