import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import Kestro.Shell
import Kestro.Design
import Kestro.Screens

// The card that drops under the top bar while the user searches: key hints, then a spinner on a
// first search, the error, the results or the no-match text. All results share one flat index,
// in drawing order (suggestions, tracks, albums, playlists, creators); the pointer and the arrow
// keys move the same highlight. It fills the shell's main row and draws only its card.
Item {
    id: overlay
    objectName: "searchOverlay"

    required property ShellSearch search

    readonly property SearchViewModel vm: search.viewModel
    // The creators' follow buttons read and toggle through it.
    readonly property FollowAction follow: vm ? vm.follow : null
    readonly property int suggestionCount: vm ? vm.suggestions.length : 0
    readonly property int trackCount: vm ? vm.tracks.count : 0
    readonly property int albumCount: vm ? vm.albumsResults.count : 0
    readonly property int playlistCount: vm ? vm.playlistsResults.count : 0
    readonly property string trimmedQuery: vm ? vm.query.trim() : ""
    readonly property string defaultPlaylistArt: "linear-gradient(135deg,#6E8BFF,#B96EFF)"

    visible: search.isOverlayVisible && vm !== null

    Item {
        id: card
        objectName: "searchOverlayCard"
        width: Math.min(394, overlay.width - 2 * 78)
        height: cardColumn.implicitHeight
        anchors.horizontalCenter: parent.horizontalCenter
        y: 4

        // Clicks on the card stay on the card.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }

        KestroShadow {
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.55)
            blur: 28
            offsetY: 14
            cornerRadius: 16
        }
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: "#1A1C22"
            border.width: 1
            border.color: KestroTokens.alpha("#ffffff", 0.10)
        }

        Column {
            id: cardColumn
            width: card.width

            Row {
                objectName: "searchKeyHints"
                leftPadding: 14
                rightPadding: 14
                topPadding: 12
                bottomPadding: 8
                spacing: 14
                KeyHint { caps: ["↑", "↓"]; label: "移動" }
                KeyHint { caps: ["⏎"]; label: "確定" }
                KeyHint { symbol: "magnifyingglass"; label: "検索" }
            }

            // A first search with nothing else to show.
            Row {
                objectName: "searchSpinner"
                visible: overlay.vm !== null && overlay.vm.isSearching && !overlay.vm.hasResults
                padding: 14
                spacing: 8
                KestroSpinner {
                    anchors.verticalCenter: parent.verticalCenter
                    small: true
                    color: KestroTokens.textMuted
                }
                KestroText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "検索中…"
                    size: 14
                    weight: Font.Medium
                    color: KestroTokens.textMuted
                }
            }

            KestroText {
                objectName: "searchError"
                visible: overlay.vm !== null && !(overlay.vm.isSearching && !overlay.vm.hasResults)
                         && overlay.vm.hasErrorMessage
                width: card.width
                padding: 14
                text: overlay.vm ? overlay.vm.errorMessage : ""
                size: 14
                weight: Font.Medium
                color: KestroTokens.pink
                wrapMode: Text.Wrap
            }

            KestroText {
                objectName: "searchNoMatch"
                visible: overlay.vm !== null && !overlay.vm.isSearching && !overlay.vm.hasErrorMessage
                         && !overlay.vm.hasResults
                width: card.width
                padding: 14
                text: "一致する結果がありません"
                size: 16.5
                weight: Font.Medium
                color: KestroTokens.textMuted
                wrapMode: Text.Wrap
            }

            Flickable {
                id: results
                objectName: "searchResults"
                visible: overlay.vm !== null && overlay.vm.hasResults && !overlay.vm.hasErrorMessage
                width: card.width
                height: Math.min(420, rows.implicitHeight)
                contentWidth: width
                contentHeight: rows.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                ScrollBar.vertical: KestroScrollBar {
                    policy: results.contentHeight > results.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }

                Column {
                    id: rows
                    x: 8
                    width: results.width - 16
                    bottomPadding: 10
                    spacing: 2

                    Repeater {
                        model: overlay.vm ? overlay.vm.suggestions : []
                        delegate: ResultRow {
                            id: suggestionRow
                            required property string modelData
                            required property int index
                            flatIndex: index
                            verticalPadding: 10
                            accessibleName: modelData
                            onClicked: overlay.search.pickSuggestion(modelData, flatIndex)

                            Item {
                                Layout.preferredWidth: 28
                                Layout.preferredHeight: 20
                                KestroIcon {
                                    anchors.centerIn: parent
                                    name: "magnifyingglass"
                                    size: 13
                                    color: KestroTokens.textMuted
                                }
                            }
                            MarkedText {
                                Layout.fillWidth: true
                                text: suggestionRow.modelData
                                mark: overlay.trimmedQuery
                            }
                        }
                    }

                    Repeater {
                        model: overlay.vm ? overlay.vm.tracks : null
                        delegate: ResultRow {
                            id: trackRow
                            required property string trackTitle
                            required property string creatorName
                            required property string trackArt
                            required property int index
                            flatIndex: overlay.suggestionCount + index
                            accessibleName: trackTitle + "、曲 ・ " + creatorName
                            onClicked: overlay.search.openSearchResult(flatIndex)

                            Item {
                                Layout.preferredWidth: 40
                                Layout.preferredHeight: 40
                                KestroArtView {
                                    anchors.fill: parent
                                    art: trackRow.trackArt
                                    cornerRadius: 6
                                    showsShadow: false
                                    isCircle: false
                                }
                                Rectangle {
                                    anchors.fill: parent
                                    visible: trackRow.highlighted
                                    radius: 6
                                    color: Qt.rgba(0, 0, 0, 0.45)
                                    KestroIcon {
                                        anchors.centerIn: parent
                                        name: "play.fill"
                                        size: 12
                                        color: "white"
                                    }
                                }
                            }
                            TwoLines {
                                Layout.fillWidth: true
                                title: trackRow.trackTitle
                                subtitle: "曲 ・ " + trackRow.creatorName
                            }
                            Item {
                                visible: trackRow.highlighted
                                Layout.preferredWidth: 28
                                Layout.preferredHeight: 28
                                KestroIcon {
                                    anchors.centerIn: parent
                                    name: "ellipsis"
                                    size: 13
                                    color: KestroTokens.textMuted
                                }
                            }
                            PlusMark {}
                        }
                    }

                    Repeater {
                        model: overlay.vm ? overlay.vm.albumsResults : null
                        delegate: ResultRow {
                            id: albumRow
                            required property string albumTitle
                            required property string creatorName
                            required property string albumArt
                            required property int index
                            flatIndex: overlay.suggestionCount + overlay.trackCount + index
                            accessibleName: albumTitle + "、アルバム ・ " + creatorName
                            onClicked: overlay.search.openSearchResult(flatIndex)

                            ArtSquare { art: albumRow.albumArt }
                            TwoLines {
                                Layout.fillWidth: true
                                title: albumRow.albumTitle
                                subtitle: "アルバム ・ " + albumRow.creatorName
                            }
                            PlusMark {}
                        }
                    }

                    Repeater {
                        model: overlay.vm ? overlay.vm.playlistsResults : null
                        delegate: ResultRow {
                            id: playlistRow
                            required property string playlistTitle
                            required property string ownerName
                            required property bool hasArt
                            required property string playlistArt
                            required property int index
                            flatIndex: overlay.suggestionCount + overlay.trackCount + overlay.albumCount + index
                            accessibleName: playlistTitle + "、プレイリスト ・ " + ownerName
                            onClicked: overlay.search.openSearchResult(flatIndex)

                            ArtSquare {
                                art: playlistRow.hasArt ? playlistRow.playlistArt : overlay.defaultPlaylistArt
                            }
                            TwoLines {
                                Layout.fillWidth: true
                                title: playlistRow.playlistTitle
                                subtitle: "プレイリスト ・ " + playlistRow.ownerName
                            }
                            PlusMark {}
                        }
                    }

                    Repeater {
                        model: overlay.vm ? overlay.vm.creators : null
                        delegate: ResultRow {
                            id: creatorRow
                            required property string creatorId
                            required property string creatorName
                            required property int index
                            readonly property bool following: overlay.follow ? overlay.follow.isFollowed(creatorId, overlay.follow.revision) : false
                            flatIndex: overlay.suggestionCount + overlay.trackCount + overlay.albumCount
                                       + overlay.playlistCount + index
                            accessibleName: creatorName + "、クリエイター"
                            onClicked: overlay.search.openSearchResult(flatIndex)

                            Item {
                                Layout.preferredWidth: 40
                                Layout.preferredHeight: 40
                                KestroArtView {
                                    anchors.fill: parent
                                    art: "linear-gradient(135deg,#6E8BFF,#B96EFF)"
                                    isCircle: true
                                    showsShadow: false
                                }
                                KestroText {
                                    anchors.centerIn: parent
                                    text: creatorRow.creatorName.length > 0
                                          ? creatorRow.creatorName.charAt(0).toUpperCase() : ""
                                    size: 13
                                    weight: Font.Bold
                                    color: KestroTokens.background
                                }
                            }
                            TwoLines {
                                Layout.fillWidth: true
                                title: creatorRow.creatorName
                                subtitle: "クリエイター"
                            }
                            KestroPlainButton {
                                id: followButton
                                objectName: "followButton"
                                Layout.leftMargin: 8
                                Layout.preferredWidth: followText.implicitWidth + 28
                                Layout.preferredHeight: 30
                                hoverEnabled: false
                                accessibleLabel: followText.text
                                focusRingRadius: height / 2
                                onClicked: if (overlay.follow) overlay.follow.toggle(creatorRow.creatorId)

                                Rectangle {
                                    anchors.fill: parent
                                    radius: height / 2
                                    color: creatorRow.following ? "transparent" : KestroTokens.textPrimary
                                    border.width: creatorRow.following ? 1 : 0
                                    border.color: KestroTokens.alpha("#ffffff", 0.28)
                                }
                                KestroText {
                                    id: followText
                                    objectName: "followLabel"
                                    anchors.centerIn: parent
                                    text: creatorRow.following ? "フォロー中" : "フォロー"
                                    size: 12
                                    weight: Font.Bold
                                    color: creatorRow.following ? KestroTokens.textPrimary : KestroTokens.background
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // One row: a plain button over its whole rounded rectangle, lit while highlighted. Entering it
    // with the pointer moves the highlight here; leaving changes nothing.
    component ResultRow: MouseArea {
        id: row
        property int flatIndex: -1
        property real verticalPadding: 8
        readonly property bool highlighted: overlay.vm !== null && overlay.vm.highlightedIndex === flatIndex
        default property alias content: line.data

        objectName: "searchRow_" + flatIndex
        width: parent ? parent.width : 0
        height: line.implicitHeight + 2 * verticalPadding
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        // The rows are walked with the arrow keys from the search field, so Tab passes them by;
        // each one is named by its texts.
        property string accessibleName
        Accessible.role: Accessible.Button
        Accessible.name: accessibleName
        Accessible.onPressAction: clicked(null)
        onEntered: {
            if (overlay.vm && overlay.vm.highlightedIndex !== flatIndex)
                overlay.search.hoverRow(flatIndex)
        }

        Rectangle {
            anchors.fill: parent
            radius: 8
            color: row.highlighted ? KestroTokens.alpha("#ffffff", 0.08) : "transparent"
        }
        RowLayout {
            id: line
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
        }
    }

    component TwoLines: Column {
        id: lines
        property string title
        property string subtitle
        spacing: 2
        KestroText {
            width: lines.width
            text: lines.title
            size: 14.5
            weight: Font.DemiBold
            maximumLineCount: 1
        }
        KestroText {
            width: lines.width
            text: lines.subtitle
            size: 12
            weight: Font.Medium
            color: KestroTokens.textMuted
            maximumLineCount: 1
        }
    }

    component ArtSquare: KestroArtView {
        cornerRadius: 6
        showsShadow: false
        isCircle: false
        Layout.preferredWidth: 40
        Layout.preferredHeight: 40
    }

    component PlusMark: Item {
        Layout.preferredWidth: 28
        Layout.preferredHeight: 28
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: 1
            border.color: KestroTokens.alpha("#ffffff", 0.22)
        }
        KestroIcon {
            anchors.centerIn: parent
            name: "plus"
            size: 12
            color: KestroTokens.textSecondary
        }
    }

    // A suggestion with the query marked: the match bold and bright, the rest muted; all of it
    // bright when the query is not in it. Plain text pieces, never markup.
    component MarkedText: Item {
        id: marked
        property string text
        property string mark
        readonly property int at: mark.length > 0 ? text.toLowerCase().indexOf(mark.toLowerCase()) : -1

        implicitHeight: whole.implicitHeight
        clip: true

        KestroText {
            id: whole
            visible: marked.at < 0
            width: parent.width
            text: marked.text
            size: 14.5
            weight: Font.DemiBold
            maximumLineCount: 1
        }
        Row {
            visible: marked.at >= 0
            KestroText {
                text: marked.at >= 0 ? marked.text.substring(0, marked.at) : ""
                size: 14.5
                weight: Font.Medium
                color: KestroTokens.textMuted
            }
            KestroText {
                text: marked.at >= 0 ? marked.text.substring(marked.at, marked.at + marked.mark.length) : ""
                size: 14.5
                weight: Font.Bold
            }
            KestroText {
                text: marked.at >= 0 ? marked.text.substring(marked.at + marked.mark.length) : ""
                size: 14.5
                weight: Font.Medium
                color: KestroTokens.textMuted
            }
        }
    }

    component KeyHint: Row {
        id: hint
        property var caps: []
        property string symbol: ""
        property string label

        spacing: 5

        Rectangle {
            visible: hint.symbol.length > 0
            anchors.verticalCenter: hint.verticalCenter
            width: 18
            height: 16
            radius: 3
            color: KestroTokens.alpha("#ffffff", 0.06)
            KestroIcon {
                anchors.centerIn: parent
                name: hint.symbol
                size: 9
                color: KestroTokens.textMuted
            }
        }
        Repeater {
            model: hint.caps
            delegate: Rectangle {
                id: cap
                required property string modelData
                y: (hint.height - height) / 2
                width: Math.max(16, capText.implicitWidth + 6)
                height: 16
                radius: 3
                color: KestroTokens.alpha("#ffffff", 0.06)
                KestroText {
                    id: capText
                    anchors.centerIn: parent
                    text: cap.modelData
                    size: 10
                    weight: Font.DemiBold
                    color: KestroTokens.textMuted
                }
            }
        }
        KestroText {
            anchors.verticalCenter: hint.verticalCenter
            text: hint.label
            size: 11
            weight: Font.Medium
            color: KestroTokens.textFaint
        }
    }
}
