import QtQuick
import Kestro.Design

// The home screen's genre chips: the first 12 titles as outlined capsules in wrapping rows. Every
// chip emits the same `tapped`; which one was pressed is not passed on.
KestroChipFlowLayout {
    id: flow
    objectName: "genreChips"

    property var titles: []

    signal tapped()

    spacing: 10

    Repeater {
        model: flow.titles.slice(0, 12)

        KestroButtonBase {
            required property string modelData
            objectName: "genreChip"
            leftPadding: 18
            rightPadding: 18
            topPadding: 8
            bottomPadding: 8
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            Accessible.name: modelData
            contentItem: KestroText {
                text: modelData
                size: 13
                weight: Font.Medium
                maximumLineCount: 1
                elide: Text.ElideNone
                color: KestroTokens.textSecondary
            }
            background: Rectangle {
                radius: height / 2
                color: "transparent"
                border.width: 1
                border.color: KestroTokens.alpha("#ffffff", 0.14)
            }
            onClicked: flow.tapped()
        }
    }
}
