import QtQuick
import QtQuick.Controls.Basic
import Kestro.Design
import Kestro.Accounts
import Kestro.AppleMusic

// The account's sign-in methods (e-mail, Google, Apple) with link and unlink, and the Apple
// Music connection panel. Loads the identities each time it comes on screen; going away cancels
// that load.
Item {
    id: sheet
    objectName: "linkedAccountsSheet"

    required property LinkedAccountsViewModel vm
    // The Apple Music connection panel shown under the identities.
    property Component appleMusicConnectSection: null

    // The corners of the frame the sheet is shown in.
    property real cornerRadius: 0

    signal dismissRequested()

    implicitWidth: 420
    implicitHeight: 560

    // "error", "loading", "list" or "placeholder".
    readonly property string contentState: vm.loadError.length > 0 ? "error"
                                         : vm.isLoading && !vm.hasSnapshot ? "loading"
                                         : vm.hasSnapshot ? "list"
                                         : "placeholder"

    Component.onCompleted: vm.startSheetLoad()

    // Takes the keys while it shows (Tab stays in its popup) and gives them back as it goes;
    // Escape closes it like "閉じる".
    KestroSheetFocus {}
    Keys.onEscapePressed: sheet.dismissRequested()
    Component.onDestruction: vm.cancelSheetLoad()

    Rectangle {
        anchors.fill: parent
        radius: sheet.cornerRadius
        color: KestroTokens.surface
    }

    Item {
        id: header
        width: parent.width
        height: headerTexts.implicitHeight + 28

        Column {
            id: headerTexts
            x: 18
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 36 - closeButton.width - 12
            spacing: 4
            KestroText {
                text: "アカウント連携"
                size: 15
                weight: Font.Bold
            }
            KestroText {
                width: parent.width
                text: "メール・Google・Apple の連携状態を管理します。"
                size: 12
                weight: Font.Medium
                color: KestroTokens.textMuted
                maximumLineCount: 1
            }
        }

        KestroButtonBase {
            id: closeButton
            objectName: "closeButton"
            anchors.right: parent.right
            anchors.rightMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: implicitContentWidth
            implicitHeight: implicitContentHeight
            focusRingRadius: 4
            text: "閉じる"
            contentItem: KestroText {
                text: closeButton.text
                size: 13
                weight: Font.DemiBold
                color: KestroTokens.textMuted
            }
            onClicked: sheet.dismissRequested()
        }
    }

    Rectangle {
        id: headerDivider
        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: Qt.rgba(1, 1, 1, 0.08)
    }

    Item {
        id: content
        anchors.top: headerDivider.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        KestroText {
            objectName: "loadError"
            visible: sheet.contentState === "error"
            x: 18
            y: 18
            width: parent.width - 36
            wrapMode: Text.Wrap
            text: sheet.vm.loadError
            size: 12
            weight: Font.Medium
            color: KestroTokens.pink
        }

        KestroSpinner {
            objectName: "loadingIndicator"
            visible: sheet.contentState === "loading"
            anchors.centerIn: parent
        }

        KestroText {
            objectName: "placeholder"
            visible: sheet.contentState === "placeholder"
            x: 18
            y: 18
            text: "…"
            size: 12
            weight: Font.Medium
            color: KestroTokens.textMuted
        }

        Flickable {
            id: scroller
            objectName: "identityList"
            visible: sheet.contentState === "list"
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: list.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: KestroScrollBar {}

            Column {
                id: list
                width: scroller.width
                topPadding: 4
                bottomPadding: 4

                IdentityRow {
                    objectName: "emailRow"
                    width: parent.width
                    title: "メール"
                    subtitle: sheet.vm.emailSubtitle
                    mark: Component {
                        KestroText { text: "@"; size: 13; weight: Font.Bold; color: KestroTokens.textSecondary }
                    }
                }
                Rectangle { width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.06) }
                IdentityRow {
                    objectName: "googleRow"
                    width: parent.width
                    title: "Google"
                    subtitle: sheet.vm.googleLinked ? "連携済み" : "未連携"
                    mark: Component { GoogleGIcon { width: 18; height: 18 } }
                    trailing: Component {
                        ProviderControl { objectName: "googleControl"; vm: sheet.vm; provider: "google"; linked: sheet.vm.googleLinked }
                    }
                }
                Rectangle { width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.06) }
                IdentityRow {
                    objectName: "appleRow"
                    width: parent.width
                    title: "Apple"
                    subtitle: sheet.vm.appleLinked ? "連携済み" : "未連携"
                    mark: Component {
                        AppleMarkIcon { width: 16; height: 16; color: KestroTokens.textPrimary }
                    }
                    trailing: Component {
                        ProviderControl { objectName: "appleControl"; vm: sheet.vm; provider: "apple"; linked: sheet.vm.appleLinked }
                    }
                }
                Rectangle { width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.06) }

                // The Apple Music connection panel, when the host gives one.
                Item {
                    objectName: "appleMusicConnectSlot"
                    width: parent.width
                    height: appleMusicLoader.item ? appleMusicLoader.implicitHeight + 16 : 0
                    Loader {
                        id: appleMusicLoader
                        x: 12
                        y: 8
                        width: parent.width - 24
                        sourceComponent: sheet.appleMusicConnectSection
                    }
                }

                Rectangle {
                    visible: sheet.vm.actionError.length > 0
                    width: parent.width
                    height: 1
                    color: Qt.rgba(1, 1, 1, 0.06)
                }
                KestroText {
                    objectName: "actionError"
                    visible: sheet.vm.actionError.length > 0
                    x: 18
                    width: parent.width - 36
                    topPadding: 12
                    bottomPadding: 12
                    wrapMode: Text.Wrap
                    text: sheet.vm.actionError
                    size: 12
                    weight: Font.Medium
                    color: KestroTokens.pink
                }
            }
        }
    }
}
