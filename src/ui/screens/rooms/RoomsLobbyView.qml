import QtQuick
import Kestro.App
import Kestro.Design
import Kestro.Rooms

// The focus rooms section: the open public rooms as cards, narrowed by genre chips. A card asks to
// open its room; the shell decides what that does. Loads each time it comes on display.
Item {
    id: view

    required property AppEnvironment environment
    signal openRoom(string roomId)

    // The content, the first that applies: loading, failed, nothing to show, the cards.
    readonly property bool showsLoading: viewModel.isLoading && viewModel.roomCount === 0
    readonly property bool showsError: !showsLoading && viewModel.hasError && viewModel.roomCount === 0
    readonly property bool showsEmpty: !showsLoading && !showsError && viewModel.filteredRooms.count === 0

    RoomsLobbyViewModel {
        id: viewModel
        environment: view.environment
    }

    onVisibleChanged: visible ? viewModel.startLoad() : viewModel.cancelLoad()
    Component.onCompleted: if (visible) viewModel.startLoad()

    KestroPage {
        id: page
        objectName: "lobbyPage"
        anchors.fill: parent
        title: "フォーカス"
        subtitle: "一緒に聴くルーム"

        Column {
            width: page.contentWidth
            spacing: 20

            Flickable {
                objectName: "genreChips"
                visible: viewModel.allGenres.length > 0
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
                        selected: !viewModel.hasSelectedGenre
                        onClicked: viewModel.showAllGenres()
                    }
                    Repeater {
                        model: viewModel.allGenres

                        KestroChip {
                            required property string modelData
                            objectName: "genreChip"
                            anchors.verticalCenter: parent.verticalCenter
                            title: modelData
                            selected: viewModel.hasSelectedGenre && viewModel.selectedGenre === modelData
                            onClicked: viewModel.toggleGenre(modelData)
                        }
                    }
                }
            }

            KestroLoadingView {
                objectName: "loading"
                visible: view.showsLoading
                width: parent.width
                height: 200
            }

            Column {
                objectName: "error"
                visible: view.showsError
                width: parent.width

                KestroEmptyState {
                    objectName: "errorState"
                    width: parent.width
                    title: "読み込み失敗"
                    systemImage: "exclamationmark.triangle"
                    message: viewModel.errorMessage
                }
                KestroSecondaryButton {
                    objectName: "retryButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    title: "再読み込み"
                    iconName: "arrow.clockwise"
                    onClicked: viewModel.startLoad()
                }
            }

            KestroEmptyState {
                objectName: "emptyState"
                visible: view.showsEmpty
                width: parent.width
                title: "公開ルームがありません"
                systemImage: "person.3"
                message: "Web でルームを作成するとここに表示されます"
            }

            // As many columns of at least 260 points as fit, sharing the spare width.
            Grid {
                id: grid
                objectName: "roomGrid"
                visible: !view.showsLoading && !view.showsError && !view.showsEmpty
                width: parent.width
                spacing: 14
                verticalItemAlignment: Grid.AlignVCenter
                columns: Math.max(1, Math.floor((width + spacing) / (260 + spacing)))
                readonly property real cardWidth: (width - (columns - 1) * spacing) / columns

                Repeater {
                    model: viewModel.filteredRooms

                    RoomCard {
                        objectName: "roomCard"
                        width: grid.cardWidth
                        onClicked: view.openRoom(roomId)
                    }
                }
            }
        }
    }
}
