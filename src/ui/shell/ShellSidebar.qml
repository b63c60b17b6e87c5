import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import Kestro.Shell
import Kestro.Design

// The sidebar column's content: the brand mark with the collapse button, the sections, the
// user's playlists and albums, and the upload card. Expanded it shows titles, the library and the
// card; collapsed, a strip of icons. It only reads the shell's state and calls its operations.
Item {
    id: sidebar
    objectName: "shellSidebar"

    required property ShellNavigation navigation
    required property SidebarLists lists
    required property ShellPreferences preferences

    readonly property bool expanded: preferences.sidebarExpanded
    // The art of a playlist that has none.
    readonly property string defaultPlaylistArt: "linear-gradient(135deg,#6E8BFF,#B96EFF)"

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: sidebar.expanded ? 12 : 8
        anchors.rightMargin: anchors.leftMargin
        anchors.topMargin: 10
        anchors.bottomMargin: 18
        spacing: sidebar.expanded ? 22 : 14

        // Brand mark and the collapse button: side by side (8 points in from each side) expanded,
        // stacked and centred collapsed.
        Item {
            id: header
            objectName: "sidebarHeader"
            Layout.fillWidth: true
            implicitHeight: sidebar.expanded ? Math.max(brandButton.height, toggleButton.height)
                                             : brandButton.height + 10 + toggleButton.height

            PlainButton {
                id: brandButton
                objectName: "brandMarkButton"
                x: sidebar.expanded ? 8 : (header.width - width) / 2
                y: sidebar.expanded ? (header.height - height) / 2 : 0
                width: brand.implicitWidth
                height: brand.implicitHeight
                tip: sidebar.expanded ? "" : "ホーム"
                accessibleLabel: "ホーム"
                onClicked: sidebar.navigation.selectSection(AppSection.Home)

                KestroBrandMark {
                    id: brand
                    logoSize: 28
                    compact: !sidebar.expanded
                }
            }

            PlainButton {
                id: toggleButton
                objectName: "sidebarToggle"
                x: sidebar.expanded ? header.width - 8 - width : (header.width - width) / 2
                y: sidebar.expanded ? (header.height - height) / 2 : brandButton.height + 10
                width: 28
                height: 28
                tip: sidebar.expanded ? "サイドバーを閉じる" : "サイドバーを開く"
                onClicked: sidebar.preferences.toggleSidebar()

                Rectangle {
                    anchors.fill: parent
                    radius: 7
                    color: KestroTokens.alpha("#ffffff", 0.06)
                }
                KestroIcon {
                    anchors.centerIn: parent
                    name: sidebar.expanded ? "sidebar.left" : "sidebar.right"
                    size: 13
                    color: KestroTokens.textMuted
                }
            }
        }

        ShellSectionList {
            Layout.fillWidth: true
            navigation: sidebar.navigation
            expanded: sidebar.expanded
        }

        Flickable {
            id: library
            objectName: "sidebarLibrary"
            visible: sidebar.expanded
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: groups.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Column {
                id: groups
                width: library.width
                spacing: 22

                LibraryGroup {
                    objectName: "myPlaylistsGroup"
                    title: "マイプレイリスト"
                    rows: sidebar.lists.shownPlaylists
                    rowDelegate: Component {
                        LibraryRow {
                            required property var modelData
                            objectName: "playlistRow_" + modelData.id
                            art: modelData.playlist.hasArt ? modelData.playlist.art : sidebar.defaultPlaylistArt
                            title: modelData.playlist.title
                            saved: modelData.source === "saved"
                            onClicked: sidebar.navigation.pushPlaylist(modelData.id)
                        }
                    }
                }

                LibraryGroup {
                    objectName: "myAlbumsGroup"
                    title: "マイアルバム"
                    rows: sidebar.lists.shownAlbums
                    rowDelegate: Component {
                        LibraryRow {
                            required property var modelData
                            objectName: "albumRow_" + modelData.id
                            art: modelData.art
                            title: modelData.title
                            onClicked: sidebar.navigation.pushAlbum(modelData.id)
                        }
                    }
                }
            }
        }

        // The flexible space: the library takes it when expanded.
        Item {
            visible: !sidebar.expanded
            Layout.fillHeight: true
            Layout.minimumHeight: 10
        }

        UploadCard {
            objectName: "uploadCard"
            visible: sidebar.expanded && !sidebar.preferences.dismissedUploadPromo
            Layout.fillWidth: true
        }
    }

    // A button that draws only its content and shows its tooltip on hover.
    component PlainButton: KestroPlainButton {
        property string tip: ""
        helpText: tip
    }

    component LibraryGroup: Column {
        id: group
        property string title
        property var rows: []
        property Component rowDelegate

        width: parent ? parent.width : 0
        spacing: 1

        KestroText {
            leftPadding: 10
            rightPadding: 10
            topPadding: 2
            text: group.title.toUpperCase()
            size: 13.5
            weight: Font.Bold
            tracking: 1.2
            color: KestroTokens.textFaint
        }

        KestroText {
            objectName: "emptyText"
            visible: group.rows.length === 0
            leftPadding: 10
            rightPadding: 10
            topPadding: 6
            bottomPadding: 6
            text: "まだありません"
            size: 14
            weight: Font.Medium
            color: KestroTokens.textFaint
        }

        Repeater {
            model: group.rows
            delegate: group.rowDelegate
        }
    }

    component LibraryRow: KestroPlainButton {
        id: row
        property string art
        property string title
        property bool saved: false

        width: parent ? parent.width : 0
        height: Math.max(20, titleText.implicitHeight) + 14
        accessibleLabel: title

        Rectangle {
            anchors.fill: parent
            radius: 8
            color: row.containsMouse ? KestroTokens.alpha("#ffffff", 0.03) : "transparent"
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 8

            KestroArtView {
                art: row.art
                cornerRadius: 5
                showsShadow: false
                isCircle: false
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
            }
            KestroText {
                id: titleText
                objectName: "rowTitle"
                Layout.fillWidth: !row.saved
                // Saved: the badge follows the title, so the title gives way to it.
                Layout.maximumWidth: row.saved ? row.width - 64 - savedBadge.implicitWidth : Infinity
                text: row.title
                size: 15
                weight: Font.Medium
                color: KestroTokens.textSecondary
                maximumLineCount: 1
            }
            Rectangle {
                id: savedBadge
                objectName: "savedBadge"
                visible: row.saved
                implicitWidth: badgeText.implicitWidth + 8
                implicitHeight: badgeText.implicitHeight + 2
                radius: 3
                color: KestroTokens.alpha("#ffffff", 0.06)
                KestroText {
                    id: badgeText
                    anchors.centerIn: parent
                    text: "保存"
                    size: 11
                    weight: Font.Bold
                    color: KestroTokens.textMuted
                }
            }
            Item {
                visible: row.saved
                Layout.fillWidth: true
            }
        }
    }

    component UploadCard: Item {
        id: card
        implicitHeight: cardColumn.implicitHeight + 28

        KestroShapePainter {
            anchors.fill: parent
            cornerRadius: 16
            colors: [KestroTokens.alpha(KestroTokens.accent, 0.14), KestroTokens.alpha(KestroTokens.orange, 0.05)]
            strokeColor: KestroTokens.accentGlow
            strokeWidth: 1
        }

        Column {
            id: cardColumn
            x: 14
            y: 14
            width: card.width - 28
            spacing: 10

            Item {
                width: parent.width
                height: Math.max(cardTitle.implicitHeight, 22)
                KestroText {
                    id: cardTitle
                    anchors.left: parent.left
                    anchors.right: closeButton.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: "あなたの曲を届けよう"
                    size: 14.5
                    weight: Font.Bold
                    maximumLineCount: 1
                }
                KestroPlainButton {
                    id: closeButton
                    objectName: "uploadCardClose"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 22
                    hoverEnabled: false
                    accessibleLabel: "閉じる"
                    focusRingRadius: 11
                    onClicked: sidebar.preferences.dismissUploadPromo()
                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        color: KestroTokens.alpha("#ffffff", 0.06)
                    }
                    KestroIcon {
                        anchors.centerIn: parent
                        name: "xmark"
                        size: 9
                        color: KestroTokens.textMuted
                    }
                }
            }

            KestroText {
                width: parent.width
                text: "曲をアップロードして、リスナーに届けられます。"
                size: 14
                weight: Font.Medium
                color: KestroTokens.textMuted
                wrapMode: Text.Wrap
            }

            KestroPlainButton {
                id: cardUpload
                objectName: "uploadCardButton"
                width: parent.width
                height: uploadLabel.implicitHeight + 18
                hoverEnabled: false
                accessibleLabel: "アップロード"
                focusRingRadius: height / 2
                onClicked: {
                    sidebar.preferences.dismissUploadPromo()
                    sidebar.navigation.selectSection(AppSection.Upload)
                }

                KestroShadow {
                    anchors.fill: parent
                    color: KestroTokens.alpha(KestroTokens.accent, 0.35)
                    blur: 8
                    offsetY: 3
                    cornerRadius: height / 2
                }
                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    color: KestroTokens.accent
                }
                Row {
                    id: uploadLabel
                    anchors.centerIn: parent
                    spacing: 6
                    KestroIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "plus"
                        size: 11
                        color: KestroTokens.background
                    }
                    KestroText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "アップロード"
                        size: 14.5
                        weight: Font.Bold
                        color: KestroTokens.background
                    }
                }
            }
        }
    }
}
