import QtQuick

// Resize from the edges and corners of a window without system frame; the window manager does
// the resizing once the press has started it.
Item {
    id: handles

    required property Window window
    property int grip: 5
    property int cornerGrip: 12
    readonly property bool enabledForWindow: window
        && window.visibility !== Window.Maximized && window.visibility !== Window.FullScreen

    visible: enabledForWindow

    component Edge: MouseArea {
        property int edges: 0
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        onPressed: handles.window.startSystemResize(edges)
    }

    Edge { edges: Qt.LeftEdge; cursorShape: Qt.SizeHorCursor
        x: 0; y: handles.cornerGrip; width: handles.grip; height: parent.height - 2 * handles.cornerGrip }
    Edge { edges: Qt.RightEdge; cursorShape: Qt.SizeHorCursor
        x: parent.width - handles.grip; y: handles.cornerGrip; width: handles.grip; height: parent.height - 2 * handles.cornerGrip }
    Edge { edges: Qt.TopEdge; cursorShape: Qt.SizeVerCursor
        x: handles.cornerGrip; y: 0; width: parent.width - 2 * handles.cornerGrip; height: handles.grip }
    Edge { edges: Qt.BottomEdge; cursorShape: Qt.SizeVerCursor
        x: handles.cornerGrip; y: parent.height - handles.grip; width: parent.width - 2 * handles.cornerGrip; height: handles.grip }
    Edge { edges: Qt.TopEdge | Qt.LeftEdge; cursorShape: Qt.SizeFDiagCursor
        x: 0; y: 0; width: handles.cornerGrip; height: handles.grip
        Edge { edges: parent.edges; cursorShape: parent.cursorShape; width: handles.grip; height: handles.cornerGrip } }
    Edge { edges: Qt.TopEdge | Qt.RightEdge; cursorShape: Qt.SizeBDiagCursor
        x: parent.width - handles.cornerGrip; y: 0; width: handles.cornerGrip; height: handles.grip
        Edge { edges: parent.edges; cursorShape: parent.cursorShape; x: parent.width - handles.grip; width: handles.grip; height: handles.cornerGrip } }
    Edge { edges: Qt.BottomEdge | Qt.LeftEdge; cursorShape: Qt.SizeBDiagCursor
        x: 0; y: parent.height - handles.grip; width: handles.cornerGrip; height: handles.grip
        Edge { edges: parent.edges; cursorShape: parent.cursorShape; y: handles.grip - handles.cornerGrip; width: handles.grip; height: handles.cornerGrip } }
    Edge { edges: Qt.BottomEdge | Qt.RightEdge; cursorShape: Qt.SizeFDiagCursor
        x: parent.width - handles.cornerGrip; y: parent.height - handles.grip; width: handles.cornerGrip; height: handles.grip
        Edge { edges: parent.edges; cursorShape: parent.cursorShape; x: parent.width - handles.grip; y: handles.grip - handles.cornerGrip; width: handles.grip; height: handles.cornerGrip } }
}
