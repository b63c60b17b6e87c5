import QtQuick
import QtQuick.Templates as T
import Kestro.Design
import Kestro.Upload

// An album row's genre: a compact pop-up of "#slug" options (the form's entry genre options).
// `current` is the slug shown (none selected when it is empty or not an option); choosing one
// emits `chosen`.
T.ComboBox {
    id: control

    required property UploadViewModel viewModel
    property string current

    signal chosen(string slug)

    function positionOf(list, value) {
        for (let i = 0; i < list.length; ++i) {
            if (list[i] === value)
                return i
        }
        return -1
    }

    model: control.viewModel.albumDraft.entryGenreOptions
    currentIndex: control.positionOf(control.viewModel.albumDraft.entryGenreOptions, control.current)
    displayText: currentIndex >= 0 ? "#" + control.viewModel.albumDraft.entryGenreOptions[currentIndex] : ""
    // Tab reaches it, Space or Return opens the options; a click leaves the focus where it was.
    focusPolicy: Qt.TabFocus
    hoverEnabled: false
    Accessible.name: currentIndex >= 0 ? "ジャンル " + displayText : "ジャンル"
    Keys.onReturnPressed: if (!control.popup.visible) control.popup.open()
    Keys.onEnterPressed: if (!control.popup.visible) control.popup.open()
    leftPadding: 10
    rightPadding: 10 + 14
    topPadding: 5
    bottomPadding: 5
    implicitWidth: Math.min(140, Math.max(64, implicitContentWidth + leftPadding + rightPadding))
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    onActivated: index => control.chosen(control.viewModel.albumDraft.entryGenreOptions[index])

    contentItem: KestroText {
        objectName: "menuText"
        text: control.displayText
        size: 12
        weight: Font.Medium
        maximumLineCount: 1
        verticalAlignment: Text.AlignVCenter
        color: KestroTokens.textSecondary
    }

    indicator: KestroIcon {
        x: control.width - width - 8
        anchors.verticalCenter: control.verticalCenter
        // The pop-up's chevron points down.
        name: "chevron.right"
        rotation: 90
        size: 10
        color: KestroTokens.textMuted
    }

    background: Rectangle {
        radius: 8
        color: KestroTokens.alpha("#ffffff", 0.04)
        border.width: 1
        border.color: KestroTokens.alpha("#ffffff", 0.10)

        KestroFocusRing {
            shown: control.visualFocus
            radius: 8 + gap
        }
    }

    delegate: T.ItemDelegate {
        id: option
        required property int index
        required property string modelData
        width: ListView.view ? ListView.view.width : implicitWidth
        focusPolicy: Qt.NoFocus
        leftPadding: 10
        rightPadding: 10
        topPadding: 5
        bottomPadding: 5
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        highlighted: control.highlightedIndex === index
        contentItem: KestroText {
            text: "#" + option.modelData
            size: 12
            weight: option.index === control.currentIndex ? Font.Bold : Font.Medium
            maximumLineCount: 1
            color: option.index === control.currentIndex ? KestroTokens.accentLight : KestroTokens.textPrimary
        }
        background: Rectangle {
            color: option.highlighted ? KestroTokens.alpha("#ffffff", 0.08) : "transparent"
        }
    }

    popup: T.Popup {
        y: control.height + 4
        width: Math.max(control.width, 180)
        height: Math.min(contentItem.implicitHeight + 8, 320)
        padding: 4
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            boundsBehavior: Flickable.StopAtBounds
        }
        background: Rectangle {
            radius: 10
            color: KestroTokens.raisedSurface
            border.width: 1
            border.color: KestroTokens.alpha("#ffffff", 0.10)
        }
    }
}
