import QtQuick
import QtQuick.Templates as T
import Kestro.Design
import Kestro.Tracks

// A player's stage: the visualizer, the flying comments over it while `showsComments`, a layer
// that reports taps and pointer movement (`activity`), and the overlaid controls, which fade out
// when `chromeVisible` goes false (0.28 s, easing out), come back with it (fading in too unless
// `fadesIn` is false) and take clicks only while shown. The big play button stands in the middle;
// children declared inside the stage join the controls (an info row, a top bar). The controls stay
// in the Tab order while hidden: keyboard focus on one of them shows them, and keeps them shown
// while it shows its ring (focus handed in without the keyboard, as opening full screen by a click
// does, shows them without keeping them).
// The stage itself is a Tab stop before them, as a player region is: its focus shows the controls,
// and Space, Return or Enter plays or pauses as its big button does.
Item {
    id: stage

    property bool isPlaying: false
    property bool showsComments: false
    property DanmakuCommentListModel comments: null
    property real position: 0
    property bool chromeVisible: true
    property real playButtonSize: 72
    property real playButtonIconSize: 22
    property Component controls: null
    // False: only taps report activity, not the pointer moving over the stage.
    property bool revealsOnHover: true
    // False: the controls come back at once; only their hiding fades.
    property bool fadesIn: true

    // A tap on the stage or the pointer moving over it.
    signal activity()
    signal playClicked()

    // Gives the big play button the keyboard focus (a page that opens or closes over the stage).
    function focusPlayButton(reason: int) {
        playButton.forceActiveFocus(reason)
    }

    clip: true
    activeFocusOnTab: true
    Accessible.role: Accessible.Pane
    Accessible.name: "プレーヤー"
    Accessible.focusable: true
    onActiveFocusChanged: if (activeFocus) stage.activity()
    Keys.onPressed: event => {
        if (event.modifiers === Qt.NoModifier
                && (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)) {
            event.accepted = true
            stage.activity()
            stage.playClicked()
        }
    }

    KestroPlayerVisualizer {
        anchors.fill: parent
        isPlaying: stage.isPlaying
    }

    DanmakuOverlayView {
        objectName: "danmakuOverlay"
        anchors.fill: parent
        z: 1
        visible: stage.showsComments
        comments: stage.comments
        currentTime: stage.position
        isPlaying: stage.isPlaying
    }

    MouseArea {
        objectName: "stageSurface"
        anchors.fill: parent
        // Over the hidden controls, so a click on them only shows them.
        z: chrome.shown ? 1 : 2.5
        hoverEnabled: stage.revealsOnHover
        onClicked: stage.activity()
        onEntered: stage.activity()
        onPositionChanged: stage.activity()
    }

    FocusScope {
        id: chrome
        objectName: "stageChrome"
        readonly property T.Control focusedControl: activeFocus ? stage.Window.activeFocusItem as T.Control : null
        readonly property bool shown: stage.chromeVisible || (focusedControl !== null && focusedControl.visualFocus)

        anchors.fill: parent
        z: 2
        onActiveFocusChanged: if (activeFocus) stage.activity()

        states: State {
            name: "hidden"
            when: !chrome.shown
            PropertyChanges { target: chrome; opacity: 0 }
        }
        // Coming back without a transition ends a fade still running and shows them at once.
        transitions: [
            Transition {
                objectName: "chromeFadeOut"
                to: "hidden"
                NumberAnimation { property: "opacity"; duration: 280; easing.type: Easing.OutQuad }
            },
            Transition {
                from: "hidden"
                to: ""
                enabled: stage.fadesIn
                NumberAnimation { property: "opacity"; duration: 280; easing.type: Easing.OutQuad }
            }
        ]

        BigPlayButton {
            id: playButton
            objectName: "bigPlayButton"
            anchors.centerIn: parent
            isPlaying: stage.isPlaying
            size: stage.playButtonSize
            iconSize: stage.playButtonIconSize
            onClicked: stage.playClicked()
        }

        Loader {
            anchors.fill: parent
            sourceComponent: stage.controls
        }
    }

    // Drawn inside the edge: the stage clips what lies outside.
    KestroFocusRing {
        objectName: "focusRing"
        shown: stage.activeFocus
        gap: -2
    }

    // The rim over everything, drawn inside the edge.
    Rectangle {
        anchors.fill: parent
        z: 3
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.06)
    }
}
