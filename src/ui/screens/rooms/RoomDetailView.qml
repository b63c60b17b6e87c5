import QtQuick
import QtQuick.Templates as T
import Kestro.App
import Kestro.Design
import Kestro.Rooms
import Kestro.Screens

// One focus room: its header, the seat grid with the task field and the join button (or, while
// seated, the leave button), and the members present beside it. Loads and starts following the
// room each time it comes on display; going away stops that and clears what the user shares as
// playing, but never leaves the room.
ScreenPage {
    id: page

    required property AppEnvironment environment
    required property string roomId

    viewModel: pageModel
    // A load that ended with no room and no failure (cancelled) leaves the page blank.
    emptySymbol: ""

    RoomDetailViewModel {
        id: pageModel
        environment: page.environment
        player: page.environment.playerViewModel
        roomId: page.roomId
    }

    Rectangle {
        objectName: "roomPage"
        anchors.fill: parent
        color: KestroTokens.background

        // The main column: the room's header, the seats (built as they come into view) and the
        // joining controls, in one scrolling grid. As many columns of at least 72 points as fit,
        // 8 apart; each cell is a column's share of the width, with its seat shifted so that the
        // gaps come out even.
        GridView {
            id: main
            objectName: "mainColumn"
            // Beside the divider rather than at the column's edge, which stops at the margin.
            T.ScrollBar.vertical: KestroScrollBar {
                parent: main.parent
                x: divider.x - width
                y: main.y
                height: main.height
            }
            anchors.left: parent.left
            anchors.leftMargin: KestroTokens.pageMargin
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.right: divider.left
            anchors.rightMargin: KestroTokens.pageMargin
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            reuseItems: false
            // Arrow keys move between the seats while a seat's cell has the focus (not while the
            // task field takes the keys); the current seat takes the focus with them.
            keyNavigationEnabled: seatFocused
            // No current seat until the keyboard reaches one: a grid keeps its current item
            // built wherever it scrolls.
            currentIndex: -1
            model: pageModel.seats
            property bool seatFocused: false
            onCurrentIndexChanged: {
                if (seatFocused && currentItem)
                    currentItem.forceActiveFocus(Qt.TabFocusReason)
            }

            readonly property real spacing: 8
            readonly property int columns: grid.columns
            readonly property real seatWidth: grid.columnWidth
            cellWidth: width / columns
            cellHeight: seatProbe.implicitHeight + spacing

            KestroGridColumns {
                id: grid
                width: main.width
                minimumWidth: 72
                spacing: main.spacing
            }

            header: Column {
                width: main.width
                topPadding: 20
                bottomPadding: 18
                spacing: 18

                KestroText {
                    objectName: "roomTitle"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: pageModel.title
                    size: 30
                    weight: Font.Bold
                }

                Row {
                    objectName: "facts"
                    spacing: 12

                    RoomLabel {
                        objectName: "layoutLabel"
                        visible: pageModel.hasLayoutTitle
                        iconName: "square.grid.2x2"
                        text: pageModel.layoutTitle
                    }
                    RoomLabel {
                        objectName: "ownerLabel"
                        visible: pageModel.ownerLabel.length > 0
                        iconName: "person"
                        text: pageModel.ownerLabel
                    }
                    RoomLabel {
                        objectName: "occupancyLabel"
                        iconName: "person.3"
                        text: pageModel.occupancyText
                    }
                }

                KestroText {
                    objectName: "description"
                    visible: pageModel.roomDescription.length > 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: pageModel.roomDescription
                    size: 13.5
                    weight: Font.Medium
                    color: KestroTokens.textSecondary
                }

                RoomLabel {
                    objectName: "bgmLabel"
                    visible: pageModel.bgmText.length > 0
                    iconName: "music.note.list"
                    text: pageModel.bgmText
                }

                KestroSectionHeader {
                    objectName: "seatsHeader"
                    width: parent.width
                    title: "座席"
                }

            }

            delegate: FocusScope {
                id: seatCell
                required property int index
                required property string seatId
                required property bool isOccupied
                required property bool isSelected
                required property bool isEnabled

                width: main.cellWidth
                height: main.cellHeight
                onActiveFocusChanged: {
                    if (seatCell.activeFocus)
                        main.currentIndex = seatCell.index
                    main.seatFocused = seatCell.activeFocus
                }

                RoomSeatCell {
                    objectName: "seat"
                    x: (seatCell.index % main.columns) * main.spacing / main.columns
                    width: main.seatWidth
                    focus: true
                    seatId: seatCell.seatId
                    isOccupied: seatCell.isOccupied
                    isSelected: seatCell.isSelected
                    isEnabled: seatCell.isEnabled
                    onClicked: pageModel.selectSeat(seatCell.seatId)

                    // A taken seat cannot take the focus itself: the ring shows where the keys are.
                    KestroFocusRing {
                        shown: seatCell.activeFocus && !seatCell.isEnabled
                        radius: 8 + gap
                    }
                }
            }

            footer: Column {
                width: main.width
                // The last row of seats brings its 8 below; 18 in all to what follows.
                topPadding: main.count > 0 ? 18 - main.spacing : 0
                bottomPadding: 20
                spacing: 18

                Item {
                    objectName: "joinedRow"
                    visible: pageModel.isJoined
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
                        onClicked: pageModel.leaveRoom()
                    }
                }

                KestroTextField {
                    objectName: "taskField"
                    visible: !pageModel.isJoined
                    width: parent.width
                    placeholder: "今やること（タスク）"
                    text: pageModel.taskTitle
                    onTextEdited: pageModel.taskTitle = text
                }

                KestroPrimaryButton {
                    objectName: "joinButton"
                    visible: !pageModel.isJoined
                    enabled: pageModel.hasSelectedSeat && !pageModel.isJoining
                    opacity: pageModel.hasSelectedSeat ? 1 : 0.5
                    title: "入室して BGM を再生"
                    iconName: "door.left.hand.open"
                    isBusy: pageModel.isJoining
                    onClicked: pageModel.joinRoom()
                }

                KestroText {
                    objectName: "actionError"
                    visible: pageModel.hasActionError
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: pageModel.actionError
                    size: 12
                    weight: Font.Medium
                    color: KestroTokens.pink
                }
            }
        }

        // The height every seat has.
        RoomSeatCell {
            id: seatProbe
            visible: false
            seatId: "A1"
            isOccupied: false
            isSelected: false
            isEnabled: true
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
                visible: pageModel.members.count === 0
                x: 16
                anchors.top: membersHeading.bottom
                anchors.topMargin: 12
                text: "まだ誰もいません"
                size: 13
                weight: Font.Medium
                color: KestroTokens.textMuted
            }

            // The members as a list the arrow keys walk once it has the focus (Tab); the current
            // row is named by the member's name and status.
            ListView {
                id: memberList
                objectName: "memberList"
                visible: pageModel.members.count > 0
                x: 16
                anchors.top: membersHeading.bottom
                anchors.topMargin: 12
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 16
                width: parent.width - 32
                spacing: 8
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                activeFocusOnTab: true
                keyNavigationEnabled: true
                model: pageModel.members
                Accessible.role: Accessible.List
                Accessible.name: "参加者"

                delegate: RoomMemberRow {
                    objectName: "memberRow"
                    width: ListView.view.width
                    showsFocus: ListView.isCurrentItem && memberList.activeFocus
                }
            }
        }
    }
}
