import QtQuick
import QtQuick.Templates as T
import Kestro.Design
import Kestro.Upload
import Kestro.Screens

// The album form's picker of the user's own uploaded tracks: a search field and at most eight
// candidates, or one line saying why there are none. Asks for the library each time it comes
// on screen and stops asking when it leaves.
Item {
    id: picker

    required property UploadViewModel viewModel

    readonly property string stateLine: {
        if (viewModel.libraryPicker.isLoading)
            return "ライブラリを読み込み中…"
        if (viewModel.libraryPicker.trackCount === 0)
            return "アップロード済みの曲がありません"
        if (viewModel.libraryPicker.availableCount === 0)
            return viewModel.libraryPicker.query.length > 0 ? "一致する曲がありません" : "選択できる曲はすべて追加済みです"
        return ""
    }

    implicitHeight: column.implicitHeight + 32

    Binding {
        target: picker.viewModel.libraryPicker
        property: "shown"
        value: picker.visible
    }

    UploadCardBackground {
        anchors.fill: parent
        fillOpacity: 0.6
    }

    Column {
        id: column
        x: 16
        y: 16
        width: picker.width - 32
        spacing: 10

        Row {
            spacing: 6

            KestroIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "books.vertical"
                size: 13
                color: KestroTokens.accentLight
            }
            KestroText {
                anchors.verticalCenter: parent.verticalCenter
                text: "ライブラリから追加"
                size: 13
                weight: Font.Bold
            }
        }

        KestroText {
            width: parent.width
            wrapMode: Text.Wrap
            text: "すでにアップロード済みの自分の曲を検索してこのアルバムに入れられます。別アルバムに収録中でも外れず追加できます。再アップロードは不要です。"
            size: 12
            weight: Font.Medium
            color: KestroTokens.textMuted
        }

        KestroTextField {
            objectName: "librarySearchField"
            width: parent.width
            placeholder: "曲名・ジャンルで検索"
            text: picker.viewModel.libraryPicker.query
            onTextEdited: picker.viewModel.libraryPicker.query = text
        }

        KestroText {
            objectName: "libraryState"
            visible: picker.stateLine.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            text: picker.stateLine
            size: 12
            weight: Font.Medium
            color: KestroTokens.textFaint
        }

        Column {
            id: candidates
            objectName: "libraryCandidates"
            visible: picker.stateLine.length === 0
            width: parent.width
            spacing: 6

            Repeater {
                model: picker.viewModel.libraryPicker.candidates

                Item {
                    id: candidate
                    required property real trackId
                    required property string trackTitle
                    required property string trackGenre
                    required property string trackArt
                    objectName: "libraryCandidate"
                    width: candidates.width
                    height: Math.max(art.height, texts.implicitHeight) + 8

                    KestroArtView {
                        id: art
                        anchors.verticalCenter: parent.verticalCenter
                        width: 32
                        height: 32
                        art: candidate.trackArt
                        cornerRadius: 8
                    }

                    Column {
                        id: texts
                        anchors.left: art.right
                        anchors.leftMargin: 10
                        anchors.right: addButton.left
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2

                        KestroText {
                            objectName: "candidateTitle"
                            width: parent.width
                            maximumLineCount: 1
                            text: candidate.trackTitle
                            size: 13
                            weight: Font.DemiBold
                        }
                        KestroText {
                            objectName: "candidateGenre"
                            width: parent.width
                            maximumLineCount: 1
                            text: candidate.trackGenre
                            size: 11
                            weight: Font.Medium
                            color: KestroTokens.textMuted
                        }
                    }

                    KestroButtonBase {
                        id: addButton
                        objectName: "addCandidateButton"
                        accessibleLabel: "追加 " + candidate.trackTitle
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        padding: 0
                        implicitWidth: implicitContentWidth
                        implicitHeight: implicitContentHeight
                        onClicked: picker.viewModel.libraryPicker.addTrackWithID(candidate.trackId)
                        contentItem: KestroText {
                            text: "追加"
                            size: 12
                            weight: Font.Bold
                            color: KestroTokens.accentLight
                        }
                    }
                }
            }
        }
    }
}
