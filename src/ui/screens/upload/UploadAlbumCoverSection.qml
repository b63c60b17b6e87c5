import QtQuick
import QtQuick.Templates as T
import Kestro.Design
import Kestro.Upload

// The album's cover: generated gradient covers from a prompt, or an image file.
Column {
    id: section

    required property UploadViewModel viewModel
    required property UploadPageState pageState

    readonly property bool generating: viewModel.albumCover.mode === UploadAlbumCover.Ai

    spacing: 12

    UploadFieldLabel {
        title: "カバーアート"
    }

    Row {
        spacing: 8

        Repeater {
            model: [UploadAlbumCover.Ai, UploadAlbumCover.Upload]

            UploadCapsuleTab {
                required property int modelData
                objectName: modelData === UploadAlbumCover.Ai ? "coverModeAi" : "coverModeUpload"
                title: section.viewModel.albumCover.modeTitle(modelData)
                textSize: 12
                leftPadding: 18
                rightPadding: 18
                topPadding: 7
                bottomPadding: 7
                selected: section.viewModel.albumCover.mode === modelData
                onClicked: section.viewModel.albumCover.mode = modelData
            }
        }
    }

    // Generated covers.
    Item {
        objectName: "generatedCoverPanel"
        visible: section.generating
        width: section.width
        implicitHeight: panel.implicitHeight + 36

        UploadCardBackground {
            anchors.fill: parent
            fillOpacity: 0.55
        }

        Column {
            id: panel
            x: 18
            y: 18
            width: parent.width - 36
            spacing: 12

            Row {
                width: parent.width
                spacing: 10

                T.TextField {
                    id: promptField
                    objectName: "promptField"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - generateButton.width - parent.spacing
                    leftPadding: 18
                    rightPadding: 18
                    topPadding: 11
                    bottomPadding: 11
                    implicitHeight: contentHeight + topPadding + bottomPadding
                    hoverEnabled: false
                    activeFocusOnTab: true
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "カバーのプロンプト"
                    placeholderText: "例: 夜の都市、ネオン、シンセウェーブ、水彩"
                    color: KestroTokens.textPrimary
                    selectionColor: KestroTokens.alpha(KestroTokens.accent, 0.45)
                    selectedTextColor: KestroTokens.textPrimary
                    verticalAlignment: TextInput.AlignVCenter
                    font.family: KestroTokens.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    text: section.viewModel.albumCover.prompt
                    onTextEdited: section.viewModel.albumCover.prompt = text

                    KestroText {
                        x: promptField.leftPadding
                        width: promptField.width - promptField.leftPadding - promptField.rightPadding
                        height: promptField.height
                        verticalAlignment: Text.AlignVCenter
                        visible: promptField.length === 0 && promptField.preeditText.length === 0
                        maximumLineCount: 1
                        text: promptField.placeholderText
                        size: 13
                        weight: Font.Medium
                        color: KestroTokens.alpha("#ffffff", 0.28)
                    }

                    background: Rectangle {
                        radius: height / 2
                        color: KestroTokens.background
                        border.width: 1
                        border.color: KestroTokens.alpha("#ffffff", 0.10)
                    }
                }

                KestroButtonBase {
                    id: generateButton
                    objectName: "generateButton"
                    accessibleLabel: generateButton.regenerates ? "再生成" : "生成"
                    anchors.verticalCenter: parent.verticalCenter
                    leftPadding: 22
                    rightPadding: 22
                    topPadding: 11
                    bottomPadding: 11
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    implicitHeight: implicitContentHeight + topPadding + bottomPadding
                    onClicked: section.viewModel.albumCover.generateCovers()

                    readonly property bool regenerates: section.viewModel.albumCover.aiCovers.length > 0

                    contentItem: Row {
                        spacing: 6
                        KestroIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: generateButton.regenerates ? "arrow.clockwise" : "sparkles"
                            size: 13
                            color: KestroTokens.background
                        }
                        KestroText {
                            objectName: "title"
                            anchors.verticalCenter: parent.verticalCenter
                            text: generateButton.regenerates ? "再生成" : "生成"
                            size: 13
                            weight: Font.Bold
                            color: KestroTokens.background
                        }
                    }

                    background: Rectangle {
                        radius: height / 2
                        color: KestroTokens.accent
                    }
                }
            }

            KestroText {
                objectName: "generateHint"
                visible: section.viewModel.albumCover.aiCovers.length === 0
                width: parent.width
                wrapMode: Text.Wrap
                text: "プロンプトを入力して「生成」を押すと、カバー案が4枚生成されます。"
                size: 12
                weight: Font.Medium
                color: KestroTokens.textMuted
            }

            Grid {
                id: tiles
                objectName: "coverTiles"
                visible: section.viewModel.albumCover.aiCovers.length > 0
                width: parent.width
                columns: 4
                spacing: 10

                readonly property real tileSize: (width - 3 * spacing) / 4

                Repeater {
                    model: section.viewModel.albumCover.aiCovers

                    KestroButtonBase {
                        id: tile
                        required property int index
                        required property string modelData
                        objectName: "coverTile"
                        accessibleLabel: "カバー案 " + (index + 1)
                        Accessible.checkable: true
                        Accessible.checked: tile.chosen
                        focusRingRadius: 14
                        width: tiles.tileSize
                        height: tiles.tileSize
                        padding: 0
                        onClicked: section.viewModel.albumCover.selected = index

                        readonly property bool chosen: section.viewModel.albumCover.selected === index

                        // The outline lies over the art, inside the tile.
                        contentItem: Item {
                            KestroArtView {
                                anchors.fill: parent
                                art: tile.modelData
                                cornerRadius: 14
                            }
                            Rectangle {
                                objectName: "tileOutline"
                                anchors.fill: parent
                                radius: 14
                                color: "transparent"
                                border.width: 3
                                border.color: tile.chosen ? KestroTokens.accent : "transparent"
                            }
                        }
                        background: null
                    }
                }
            }

            KestroText {
                visible: section.viewModel.albumCover.aiCovers.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                text: "クリックして選択。気に入らなければもう一度「生成」で別案が出ます。"
                size: 11
                weight: Font.Medium
                color: KestroTokens.textMuted
            }
        }
    }

    // An image file; files dragged onto it are not taken.
    KestroButtonBase {
        objectName: "albumImageBox"
        accessibleLabel: "カバー画像を選択"
        visible: !section.generating
        width: section.width
        padding: 28
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        onClicked: section.pageState.isAlbumCoverImporterPresented = true

        contentItem: Column {
            spacing: 4

            KestroText {
                objectName: "albumCoverName"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                maximumLineCount: 1
                text: section.viewModel.albumCover.displayName.length > 0 ? section.viewModel.albumCover.displayName
                                                                          : "画像をドラッグ&ドロップ"
                size: 13
                weight: Font.Bold
            }
            KestroText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "PNG / JPG ・ 3000×3000px推奨"
                size: 12
                weight: Font.Medium
                color: KestroTokens.textMuted
            }
        }

        background: KestroShapePainter {
            cornerRadius: 16
            strokeWidth: 1
            strokeColor: KestroTokens.alpha("#ffffff", 0.14)
            dashPattern: [6, 4]
        }
    }
}
