import QtQuick
import Kestro.App
import Kestro.Design
import Kestro.Rooms

// One focus room: its header, the seat grid with the task field and the join button (or, while
// seated, the leave button), and the members present beside it. Loads and starts following the
// room each time it comes on display; going away stops that and clears what the user shares as
// playing, but never leaves the room.
Item {
    id: page

    required property AppEnvironment environment
    required property string roomId

    readonly property bool showsLoading: viewModel.isLoading && !viewModel.hasRoom
    readonly property bool showsError: !showsLoading && viewModel.hasError && !viewModel.hasRoom

    RoomDetailViewModel {
        id: viewModel
        environment: page.environment
        roomId: page.roomId
    }

    onVisibleChanged: visible ? viewModel.appear() : viewModel.disappear()
    Component.onCompleted: if (visible) viewModel.appear()

    KestroLoadingView {
        objectName: "loading"
        anchors.fill: parent
        visible: page.showsLoading
    }

    Rectangle {
        objectName: "error"
        anchors.fill: parent
        visible: page.showsError
        color: KestroTokens.background

        KestroEmptyState {
            objectName: "errorState"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            title: "エラー"
            systemImage: "exclamationmark.triangle"
            message: viewModel.errorMessage
        }
    }

    Rectangle {
        objectName: "roomPage"
        anchors.fill: parent
        visible: viewModel.hasRoom
        color: KestroTokens.background

        Flickable {
            id: main
            objectName: "mainColumn"
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.right: divider.left
            contentWidth: width
            contentHeight: column.height + 40
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Column {
                id: column
                x: 34
                y: 20
                width: main.width - 68
                spacing: 18

                KestroText {
                    objectName: "roomTitle"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: viewModel.title
                    size: 30
                    weight: Font.Bold
                }

                Row {
                    objectName: "facts"
                    spacing: 12

                    RoomLabel {
                        objectName: "layoutLabel"
                        visible: viewModel.hasLayoutTitle
                        iconName: "square.grid.2x2"
                        text: viewModel.layoutTitle
                    }
                    RoomLabel {
                        objectName: "ownerLabel"
                        visible: viewModel.ownerLabel.length > 0
                        iconName: "person"
                        text: viewModel.ownerLabel
                    }
                    RoomLabel {
                        objectName: "occupancyLabel"
                        iconName: "person.3"
                        text: viewModel.occupancyText
                    }
                }

                KestroText {
                    objectName: "description"
                    visible: viewModel.roomDescription.length > 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: viewModel.roomDescription
                    size: 13.5
                    weight: Font.Medium
                    color: KestroTokens.textSecondary
                }

                RoomLabel {
                    objectName: "bgmLabel"
                    visible: viewModel.bgmText.length > 0
                    iconName: "music.note.list"
                    text: viewModel.bgmText
                }

                KestroSectionHeader {
                    objectName: "seatsHeader"
                    width: parent.width
                    title: "座席"
                }

                // As many columns of at least 72 points as fit, sharing the spare width.
                Grid {
                    id: seatGrid
                    objectName: "seatGrid"
                    width: parent.width
                    spacing: 8
                    columns: Math.max(1, Math.floor((width + spacing) / (72 + spacing)))
                    readonly property real cellWidth: (width - (columns - 1) * spacing) / columns

                    Repeater {
                        model: viewModel.seats

                        RoomSeatCell {
                            objectName: "seat"
                            width: seatGrid.cellWidth
                            onClicked: viewModel.selectSeat(seatId)
                        }
                    }
                }

                Item {
                    objectName: "joinedRow"
                    visible: viewModel.isJoined
                    width: parent.width
                    height: leaveButton.implicitHeight

                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        KestroIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "checkmark.circle.fill"
                            size: 13
                            color: KestroTokens.green
                        }
                        KestroText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "入室中"
                            size: 13
                            weight: Font.DemiBold
                            color: KestroTokens.green
                        }
                    }
                    KestroSecondaryButton {
                        id: leaveButton
                        objectName: "leaveButton"
                        anchors.right: parent.right
                        title: "退室"
                        tint: KestroTokens.pink
                        onClicked: viewModel.leaveRoom()
                    }
                }

                KestroTextField {
                    objectName: "taskField"
                    visible: !viewModel.isJoined
                    width: parent.width
                    placeholder: "今やること（タスク）"
                    text: viewModel.taskTitle
                    onTextEdited: viewModel.taskTitle = text
                }

                KestroPrimaryButton {
                    objectName: "joinButton"
                    visible: !viewModel.isJoined
                    enabled: viewModel.hasSelectedSeat && !viewModel.isJoining
                    opacity: viewModel.hasSelectedSeat ? 1 : 0.5
                    title: "入室して BGM を再生"
                    iconName: "door.left.hand.open"
                    isBusy: viewModel.isJoining
                    onClicked: viewModel.joinRoom()
                }

                KestroText {
                    objectName: "actionError"
                    visible: viewModel.hasActionError
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: viewModel.actionError
                    size: 12
                    weight: Font.Medium
                    color: KestroTokens.pink
                }
            }
        }

        Rectangle {
            id: divider
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.right: members.left
            width: 1
            color: KestroTokens.hairline
        }

        Item {
            id: members
            objectName: "membersColumn"
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.right: parent.right
            width: 280

            KestroText {
                id: membersHeading
                x: 16
                y: 16
                text: "参加者"
                size: 15
                weight: Font.Bold
            }

            KestroText {
                objectName: "noMembers"
                visible: viewModel.members.count === 0
                x: 16
                anchors.top: membersHeading.bottom
                anchors.topMargin: 12
                text: "まだ誰もいません"
                size: 13
                weight: Font.Medium
                color: KestroTokens.textMuted
            }

            ListView {
                objectName: "memberList"
                visible: viewModel.members.count > 0
                x: 16
                anchors.top: membersHeading.bottom
                anchors.topMargin: 12
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 16
                width: parent.width - 32
                spacing: 8
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: viewModel.members

                delegate: RoomMemberRow {
                    objectName: "memberRow"
                    width: ListView.view.width
                }
            }
        }
    }
}
