import QtQuick
import QtQuick.Templates as T
import Kestro.App
import Kestro.Design
import Kestro.Library
import Kestro.Screens

// The follows section: a card of the signed-in user with how many creators they follow and how
// many follow them, two tabs between those two lists, and one row per person with a follow toggle
// (on both tabs, so a follower can be followed back). Rows open nothing. Loads each time it comes
// on display, and again when another profile signs in while it shows. The card and the tabs always
// show; the list area has states of its own: the spinner while a load runs with nothing to list,
// else the list's rows or, without any, why not (the load's failure or the tab's empty text).
ScreenPage {
    id: view

    required property AppEnvironment environment

    readonly property AuthViewModel auth: environment.authViewModel
    readonly property FollowsViewModel vm: pageModel
    readonly property int listCount: vm.currentList.count

    viewModel: pageModel

    // Reloads by itself when another profile signs in while the screen shows.
    FollowsViewModel {
        id: pageModel
        environment: view.environment
    }

    Rectangle {
        anchors.fill: parent
        color: KestroTokens.background

        Flickable {
            id: flick
            objectName: "followsPage"
            T.ScrollBar.vertical: KestroScrollBar {}
            anchors.fill: parent
            contentWidth: width
            contentHeight: column.height + 8 + 32
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Column {
                id: column
                x: KestroTokens.pageMargin
                y: 8
                width: flick.width - 2 * KestroTokens.pageMargin
                spacing: 22

                Item {
                    objectName: "profileCard"
                    width: parent.width
                    height: cardRow.height + 44

                    KestroShapePainter {
                        anchors.fill: parent
                        cornerRadius: 22
                        colors: [KestroTokens.alpha(KestroTokens.accent, 0.12), KestroTokens.alpha(KestroTokens.surface, 0.90),
                                 KestroTokens.background]
                        start: Qt.point(0, 0)
                        end: Qt.point(1, 1)
                        strokeColor: KestroTokens.alpha("#ffffff", 0.08)
                        strokeWidth: 1
                    }

                    Row {
                        id: cardRow
                        x: 22
                        y: 22
                        width: parent.width - 44
                        spacing: 18

                        KestroAvatarView {
                            objectName: "avatar"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 88
                            height: 88
                            art: view.auth.avatarGradient.length > 0 ? view.auth.avatarGradient : null
                            initial: view.auth.avatarInitial
                            size: 88
                            showsPersonFallback: false
                        }

                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 88 - parent.spacing
                            spacing: 8

                            KestroText {
                                text: "PROFILE"
                                size: 13.5
                                weight: Font.Bold
                                tracking: 1.6
                                color: KestroTokens.accentLight
                            }
                            KestroText {
                                objectName: "profileName"
                                width: parent.width
                                maximumLineCount: 1
                                elide: Text.ElideRight
                                text: view.auth.displayName.length > 0 ? view.auth.displayName
                                    : view.auth.email.length > 0 ? view.auth.email : "ゲスト"
                                size: 22
                                weight: Font.Black
                            }
                            Row {
                                spacing: 16

                                component Counter: Column {
                                    id: counter
                                    property int count
                                    property string label
                                    spacing: 2
                                    KestroText {
                                        objectName: "count"
                                        text: KestroFormat.integerText(counter.count)
                                        size: 18
                                        weight: Font.Bold
                                    }
                                    KestroText {
                                        text: counter.label
                                        size: 11
                                        weight: Font.Medium
                                        color: KestroTokens.textMuted
                                    }
                                }

                                Counter {
                                    objectName: "followingCounter"
                                    count: view.vm.following.count
                                    label: "フォロー"
                                }
                                Counter {
                                    objectName: "followersCounter"
                                    count: view.vm.followers.count
                                    label: "フォロワー"
                                }
                            }
                            KestroText {
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: "フォロー関係を管理できます。プロフィール編集・投稿曲は Web 版と順次揃えます。"
                                size: 12
                                weight: Font.Medium
                                color: KestroTokens.textMuted
                            }
                        }
                    }
                }

                KestroPillTabs {
                    objectName: "tabs"
                    titles: view.vm.tabs
                    selection: view.vm.tab === FollowsViewModel.Following ? 0 : 1
                    onSelect: index => view.vm.selectTab(index)
                }

                ScreenStates {
                    id: listArea
                    objectName: "listArea"
                    width: parent.width
                    height: listArea.state === ScreenViewModel.Loading ? 200
                          : listEmpty.visible ? listEmpty.height
                          : rows.height
                    state: view.vm.isLoading && view.listCount === 0 ? ScreenViewModel.Loading
                         : view.listCount === 0 ? ScreenViewModel.Empty
                         : ScreenViewModel.Content
                    emptyShowsContent: true

                    KestroEmptyState {
                        id: listEmpty
                        objectName: "listEmpty"
                        visible: view.listCount === 0
                        width: parent.width
                        systemImage: "person.2"
                        title: view.vm.errorMessage.length > 0 ? "フォロー"
                             : view.vm.tab === FollowsViewModel.Following ? "まだフォローしていません" : "フォロワーはまだいません"
                        message: view.vm.errorMessage.length > 0 ? view.vm.errorMessage
                               : "発見からクリエイターをフォローできます"
                    }

                    Column {
                        id: rows
                        objectName: "creatorList"
                        visible: view.listCount > 0
                        width: parent.width
                        spacing: 6

                        Repeater {
                            model: view.vm.currentList

                            Item {
                                id: creatorRow
                                required property string creatorId
                                required property creatorProfile creator

                                objectName: "creatorRow"
                                width: rows.width
                                height: row.height + 12

                                Rectangle {
                                    anchors.fill: parent
                                    radius: 12
                                    color: KestroTokens.alpha(KestroTokens.surface, 0.45)
                                    border.width: 1
                                    border.color: KestroTokens.alpha("#ffffff", 0.05)
                                }

                                KestroCreatorRow {
                                    id: row
                                    x: 10
                                    y: 6
                                    width: parent.width - 20
                                    creator: creatorRow.creator
                                    isFollowing: view.vm.follow.isFollowed(creatorRow.creatorId, view.vm.follow.revision)
                                    showFollowButton: true
                                    followButtonEnabled: true
                                    onFollowToggleRequested: view.vm.follow.toggle(creatorRow.creatorId)
                                }
                            }
                        }
                    }
                }

                KestroText {
                    objectName: "actionError"
                    visible: view.vm.actionError.length > 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: view.vm.actionError
                    size: 12
                    weight: Font.Medium
                    color: KestroTokens.pink
                }
            }
        }
    }
}
