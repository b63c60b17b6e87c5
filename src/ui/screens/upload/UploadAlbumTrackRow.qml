import QtQuick
import QtQuick.Templates as T
import Kestro.Design
import Kestro.Upload

// One entry of the album being assembled: its number, (a library track's art and badge,) an
// editable title, its genre, duration and a button that takes it out.
Item {
    id: row

    required property UploadViewModel viewModel
    required property int index
    required property string entryId
    required property bool isFile
    required property string title
    required property string primaryTag
    required property real durationSeconds
    required property string art

    // The entry's first tag, else the album's.
    readonly property string shownGenre: primaryTag.length > 0 ? primaryTag
                                                               : (viewModel.tagChoice.tags.length > 0 ? viewModel.tagChoice.tags[0] : "")

    objectName: "albumTrackRow"
    implicitHeight: Math.max(32, titleField.implicitHeight, genreMenu.implicitHeight) + 20

    UploadCardBackground {
        anchors.fill: parent
        radius: 12
        fillOpacity: 0.7
    }

    // Leading: number, (art,) title; trailing: (badge,) genre, duration, remove. The title
    // takes the width between them.
    Row {
        id: leading
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        KestroText {
            objectName: "position"
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            horizontalAlignment: Text.AlignHCenter
            text: String(row.index + 1)
            size: 12
            weight: Font.Medium
            color: KestroTokens.textMuted
        }

        KestroArtView {
            objectName: "entryArt"
            visible: !row.isFile
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            art: row.art
            cornerRadius: 8
        }
    }

    T.TextField {
        id: titleField
        objectName: "entryTitle"
        anchors.left: leading.right
        anchors.leftMargin: 10
        anchors.right: trailing.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        padding: 0
        implicitHeight: contentHeight
        hoverEnabled: false
        activeFocusOnTab: true
        Accessible.role: Accessible.EditableText
        Accessible.name: "曲名"
        verticalAlignment: TextInput.AlignVCenter
        placeholderText: "曲名"
        placeholderTextColor: KestroTokens.alpha("#ffffff", 0.28)
        color: KestroTokens.textPrimary
        selectionColor: KestroTokens.alpha(KestroTokens.accent, 0.45)
        selectedTextColor: KestroTokens.textPrimary
        font.family: KestroTokens.fontFamily
        font.pixelSize: 13
        font.weight: Font.Medium
        text: row.title
        onTextEdited: row.viewModel.albumDraft.renameEntry(row.entryId, text)

        KestroText {
            anchors.fill: parent
            verticalAlignment: Text.AlignVCenter
            visible: titleField.length === 0 && titleField.preeditText.length === 0
            text: titleField.placeholderText
            size: 13
            weight: Font.Medium
            color: titleField.placeholderTextColor
        }
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        Item {
            objectName: "libraryBadge"
            visible: !row.isFile
            anchors.verticalCenter: parent.verticalCenter
            width: badgeText.implicitWidth + 16
            height: badgeText.implicitHeight + 4

            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: "transparent"
                border.width: 1
                border.color: KestroTokens.alpha("#ffffff", 0.10)
            }
            KestroText {
                id: badgeText
                anchors.centerIn: parent
                text: "ライブラリ"
                size: 10
                weight: Font.Bold
                color: KestroTokens.textMuted
            }
        }

        UploadGenreMenu {
            id: genreMenu
            objectName: "entryGenre"
            anchors.verticalCenter: parent.verticalCenter
            viewModel: row.viewModel
            current: row.shownGenre
            onChosen: slug => row.viewModel.albumDraft.setEntryGenre(row.entryId, slug)
        }

        KestroText {
            objectName: "entryDuration"
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            horizontalAlignment: Text.AlignRight
            text: row.durationSeconds < 1 ? "—" : KestroFormat.durationText(row.durationSeconds)
            size: 11
            weight: Font.Medium
            color: KestroTokens.textMuted
        }

        KestroButtonBase {
            objectName: "removeEntryButton"
            accessibleLabel: "削除 " + row.title
            anchors.verticalCenter: parent.verticalCenter
            padding: 2
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            onClicked: row.viewModel.albumDraft.removeEntry(row.entryId)
            contentItem: KestroIcon {
                name: "xmark"
                size: 11
                color: KestroTokens.textMuted
            }
        }
    }
}
