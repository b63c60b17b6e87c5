import QtQuick
import QtQuick.Templates as T
import Kestro.App
import Kestro.Design
import Kestro.Rooms
import Kestro.Screens

// The focus rooms section: the open public rooms as cards, narrowed by genre chips. A card asks to
// open its room; the shell decides what that does. Loads each time it comes on display.
Item {
    id: view

    required property AppEnvironment environment
    signal openRoom(string roomId)

    RoomsLobbyViewModel {
        id: pageModel
        environment: view.environment
    }

    Rectangle {
        objectName: "lobbyPage"
        anchors.fill: parent
        color: KestroTokens.background

        // The cards as rows of as many columns of at least 260 points as fit, 14 apart, each row
        // as tall as its tallest card with the cards at its top. Only the rows that come into
        // view are built; the title, the genre chips and the states head them. Arrow keys move
        // between the cards (up and down a row, left and right within it), Return opens one.
        ListView {
            id: list
            objectName: "roomList"
            T.ScrollBar.vertical: KestroScrollBar {}
            anchors.fill: parent
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            reuseItems: false
            keyNavigationEnabled: true
            // No current row until the keyboard reaches the cards: a list keeps its current row
            // built wherever it scrolls.
            currentIndex: -1
            spacing: 14
            // Without rooms (loading, failed or none) there are no rows.
            model: Math.ceil(cardCount / columns)

            readonly property real pageWidth: Math.max(0, width - 2 * KestroTokens.pageMargin)
            readonly property int columns: grid.columns
            readonly property real cardWidth: grid.columnWidth
            readonly property int cardCount: pageModel.filteredRooms.count

            KestroGridColumns {
                id: grid
                width: list.pageWidth
                minimumWidth: 260
                spacing: list.spacing
            }
            // The card of the current row that has (or takes) the keyboard focus.
            property int currentColumn: 0

            Keys.onLeftPressed: event => {
                event.accepted = currentColumn > 0
                if (event.accepted)
                    currentColumn--
            }
            Keys.onRightPressed: event => {
                const inRow = Math.min(columns, cardCount - Math.max(0, currentIndex) * columns)
                event.accepted = currentColumn < inRow - 1
                if (event.accepted)
                    currentColumn++
            }
            // The row the arrow keys made current takes the focus, with its card.
            onCurrentIndexChanged: {
                if (activeFocus && currentItem)
                    currentItem.forceActiveFocus(Qt.TabFocusReason)
            }

            header: Column {
                x: KestroTokens.pageMargin
                width: list.pageWidth
                topPadding: 24
                bottomPadding: list.count > 0 ? 20 : 0
                spacing: 26

                KestroPageHeader {
                    objectName: "pageHeader"
                    width: parent.width
                    title: "フォーカス"
                    subtitle: "一緒に聴くルーム"
                }

                Column {
                    width: parent.width
                    spacing: 20

                    Flickable {
                        objectName: "genreChips"
                        visible: pageModel.allGenres.length > 0
                        width: parent.width
                        height: chips.height
                        contentWidth: chips.width
                        flickableDirection: Flickable.HorizontalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true

                        Row {
                            id: chips
                            spacing: 8

                            KestroChip {
                                objectName: "allChip"
                                anchors.verticalCenter: parent.verticalCenter
                                title: "すべて"
                                selected: !pageModel.hasSelectedGenre
                                onClicked: pageModel.showAllGenres()
                            }
                            Repeater {
                                model: pageModel.allGenres

                                KestroChip {
                                    required property string modelData
                                    objectName: "genreChip"
                                    // Centred by position, not by an anchor: a Repeater's item outlives its parent for a moment
                                    // when it is taken away, and an anchor would read the missing parent.
                                    y: parent ? (parent.height - height) / 2 : 0
                                    title: modelData
                                    selected: pageModel.hasSelectedGenre && pageModel.selectedGenre === modelData
                                    onClicked: pageModel.toggleGenre(modelData)
                                }
                            }
                        }
                    }

                    // The page's states stand here, under its title: it loads the lobby while the
                    // screen shows and draws the spinner in a band 200 high, the failure, or the
                    // rooms' empty state (also for a genre no room carries any more). A band with
                    // nothing to draw has no height, so the column leaves no gap for it.
                    ScreenPage {
                        id: band
                        width: parent.width
                        height: pageModel.state === ScreenViewModel.Loading ? 200
                              : pageModel.state === ScreenViewModel.Error ? failureSize.implicitHeight
                              : pageModel.filteredRooms.count === 0 ? emptyState.implicitHeight
                              : 0
                        viewModel: pageModel
                        errorTitle: "読み込み失敗"
                        emptyShowsContent: true

                        KestroEmptyState {
                            id: emptyState
                            objectName: "emptyState"
                            visible: pageModel.filteredRooms.count === 0
                            width: parent.width
                            title: "公開ルームがありません"
                            systemImage: "person.3"
                            message: "Web でルームを作成するとここに表示されます"
                        }
                    }

                    // How tall the failure's text is: the failure's band is that tall, so it
                    // stands right under the title (the failure centres it in its band). The
                    // lobby loads again when it is shown next.
                    KestroEmptyState {
                        id: failureSize
                        visible: false
                        width: parent.width
                        title: band.errorTitle
                        systemImage: "exclamationmark.triangle"
                        message: pageModel.errorMessage
                    }
                }
            }

            delegate: FocusScope {
                id: cardRow
                required property int index
                objectName: "roomGrid"
                x: KestroTokens.pageMargin
                width: list.pageWidth
                height: cards.height

                Row {
                    id: cards
                    spacing: list.spacing

                    Repeater {
                        id: rowCards
                        model: RoomCardRange {
                            rows: pageModel.filteredRooms
                            first: cardRow.index * list.columns
                            length: list.columns
                        }

                        RoomCard {
                            required property int index
                            objectName: "roomCard"
                            width: list.cardWidth
                            focus: index === Math.min(list.currentColumn, rowCards.count - 1)
                            onActiveFocusChanged: {
                                if (!activeFocus)
                                    return
                                list.currentIndex = cardRow.index
                                list.currentColumn = index
                            }
                            onTapped: view.openRoom(roomId)
                        }
                    }
                }
            }

            footer: Item {
                width: list.width
                height: 32
            }
        }
    }
}
