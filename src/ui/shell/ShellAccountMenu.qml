import QtQuick
import QtQuick.Controls.Basic
import Kestro.App
import Kestro.Shell
import Kestro.Design

// The account menu: a popover under the avatar. Signed in it leads to the follows, studio,
// library and upload sections, the linked accounts and sign-out; signed out it offers sign-in.
// Under both sits the check for updates. It only reports the choice; the cluster acts on it.
Popup {
    id: menu
    objectName: "accountMenu"

    required property Item anchorItem
    required property AuthViewModel auth
    property SparkleUpdateBridge sparkleUpdates: null

    readonly property bool signedIn: auth.phase === "signedIn"
    readonly property real menuWidth: 220
    readonly property real arrowHeight: 8

    signal sectionChosen(int section)
    signal linkedAccountsChosen()
    signal signOutChosen()
    signal loginChosen()
    signal updateCheckChosen()

    parent: anchorItem
    // Centred under the avatar, but kept 12 points inside the window's edge; the arrow still
    // points at the avatar. Placed as it opens, where the avatar is then.
    onAboutToShow: {
        const sceneX = anchorItem.mapToItem(null, 0, 0).x
        x = Math.min((anchorItem.width - menuWidth) / 2, anchorItem.Window.width - 12 - menuWidth - sceneX)
        keyboardStart = openedFromKeyboard ? entryNamed(signedIn ? "menuFollows" : "menuLogin") : null
    }
    y: anchorItem.height + 6
    width: menuWidth
    padding: 0
    topPadding: arrowHeight
    // Pressing the avatar while open is the avatar's own toggle, not an outside press.
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

    // The menu takes the keys as it opens, however it was opened, so Escape closes it as a
    // platform menu does, and Tab stays inside. Opened from the keyboard, the keys go to its first
    // entry; opened by a click, to the menu itself (no entry shows the focus ring until Tab). As
    // it closes, the keys go back to where they were (the avatar, when the keyboard opened it).
    property bool openedFromKeyboard: false
    // The entry the keyboard starts at, chosen as the menu shows (its first shown entry).
    property Item keyboardStart: null
    function entryNamed(name: string): Item {
        const entries = (contentItem as Item).children
        for (let i = 0; i < entries.length; ++i) {
            if (entries[i].objectName === name)
                return entries[i]
        }
        return null
    }
    focus: true

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 120 }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 }
    }

    background: Item {
        KestroShadow {
            x: 0
            y: menu.arrowHeight
            width: parent.width
            height: parent.height - menu.arrowHeight
            color: Qt.rgba(0, 0, 0, 0.45)
            blur: 16
            offsetY: 8
            cornerRadius: 10
        }
        Rectangle {
            y: menu.arrowHeight
            width: parent.width
            height: parent.height - menu.arrowHeight
            radius: 10
            color: KestroTokens.surface
            border.width: 1
            border.color: KestroTokens.alpha("#ffffff", 0.10)
        }
        // The arrow towards the avatar.
        Rectangle {
            width: 12
            height: 12
            rotation: 45
            x: menu.anchorItem.width / 2 - menu.x - width / 2
            y: menu.arrowHeight - height / 2 + 1
            color: KestroTokens.surface
            border.width: 1
            border.color: KestroTokens.alpha("#ffffff", 0.10)
        }
        Rectangle {
            x: menu.anchorItem.width / 2 - menu.x - 9
            y: menu.arrowHeight + 1
            width: 18
            height: 6
            color: KestroTokens.surface
        }
    }

    contentItem: Column {
        objectName: "accountMenuContent"
        topPadding: 6
        bottomPadding: 6
        spacing: 2

        KestroSheetFocus {
            popup: menu
            initialItem: menu.keyboardStart
        }

        KestroText {
            objectName: "accountMenuHeader"
            visible: text.length > 0
            width: menu.menuWidth
            leftPadding: 12
            rightPadding: 12
            topPadding: 8
            bottomPadding: 8
            text: menu.signedIn ? menu.auth.email : "アカウント"
            size: 12
            weight: Font.Medium
            color: KestroTokens.textMuted
            maximumLineCount: 1
        }
        Divider {
            visible: menu.signedIn ? menu.auth.email.length > 0 : true
        }

        Entry {
            visible: menu.signedIn
            objectName: "menuFollows"
            iconName: "person.2"
            title: "プロフィール / フォロー"
            onClicked: menu.sectionChosen(AppSection.Follows)
        }
        Entry {
            visible: menu.signedIn
            objectName: "menuStudio"
            iconName: "slider.horizontal.3"
            title: "Studio"
            onClicked: menu.sectionChosen(AppSection.Studio)
        }
        Entry {
            visible: menu.signedIn
            objectName: "menuLibrary"
            iconName: "heart"
            title: "ライブラリ"
            onClicked: menu.sectionChosen(AppSection.Library)
        }
        Entry {
            visible: menu.signedIn
            objectName: "menuUpload"
            iconName: "plus"
            title: "アップロード"
            onClicked: menu.sectionChosen(AppSection.Upload)
        }
        Entry {
            visible: menu.signedIn
            objectName: "menuLinkedAccounts"
            iconName: "link"
            title: "アカウント連携"
            onClicked: menu.linkedAccountsChosen()
        }
        Divider {
            visible: menu.signedIn
        }
        Entry {
            visible: menu.signedIn
            objectName: "menuSignOut"
            iconName: "rectangle.portrait.and.arrow.right"
            title: "ログアウト"
            destructive: true
            onClicked: menu.signOutChosen()
        }
        Entry {
            visible: !menu.signedIn
            objectName: "menuLogin"
            iconName: "person.crop.circle"
            title: "ログイン"
            onClicked: menu.loginChosen()
        }

        // The application's own command, in the place a desktop app keeps its app menu.
        Divider {}
        Entry {
            objectName: "menuCheckForUpdates"
            iconName: "arrow.clockwise"
            title: "アップデートを確認…"
            tip: "Ctrl+Shift+U"
            enabled: menu.sparkleUpdates !== null && menu.sparkleUpdates.canCheckForUpdates
            onClicked: menu.updateCheckChosen()
        }
    }

    component Divider: Rectangle {
        width: menu.menuWidth
        height: 1
        // The divider token (white at 14 %) at 35 % opacity.
        color: Qt.rgba(1, 1, 1, 0.14 * 0.35)
    }

    component Entry: KestroPlainButton {
        id: entry
        property string iconName
        property string title
        property string tip: ""
        property bool destructive: false
        readonly property color tint: destructive ? KestroTokens.pink : KestroTokens.textPrimary

        width: menu.menuWidth
        height: Math.max(18, label.implicitHeight) + 18
        opacity: enabled ? 1 : 0.45
        helpText: tip
        accessibleLabel: title
        focusRingRadius: 6
        Accessible.role: Accessible.MenuItem
        // The arrows walk the entries as Tab does (the menu keeps the focus inside).
        Keys.onUpPressed: entry.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
        Keys.onDownPressed: entry.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)

        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            radius: 6
            color: entry.containsMouse && entry.enabled ? KestroTokens.alpha("#ffffff", 0.06) : "transparent"
        }
        KestroIcon {
            id: icon
            x: 12 + (18 - width) / 2
            anchors.verticalCenter: parent.verticalCenter
            name: entry.iconName
            size: 13
            color: entry.destructive ? KestroTokens.pink : KestroTokens.textMuted
        }
        KestroText {
            id: label
            anchors.left: parent.left
            anchors.leftMargin: 12 + 18 + 10
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: entry.title
            size: 14
            weight: Font.Medium
            color: entry.tint
            maximumLineCount: 1
        }
    }
}
