import QtQuick
import QtQuick.Controls.Basic
import Kestro.App
import Kestro.Shell
import Kestro.Design

// The top bar's trailing cluster: the update banner while a newer version is known, the upload
// button and the avatar that opens the account menu. It keeps no state beyond whether the menu
// is open; sign-in state comes from `auth`, update state from `sparkleUpdates`.
Row {
    id: cluster
    objectName: "accountCluster"

    required property ShellNavigation navigation
    required property AuthViewModel auth
    property SparkleUpdateBridge sparkleUpdates: null
    property bool accountMenuPresented: false

    readonly property bool signedIn: auth.phase === "signedIn"
    readonly property bool updateAvailable: sparkleUpdates !== null && sparkleUpdates.isUpdateAvailable
    readonly property ShellAccountMenu menu: accountMenu

    signal loginRequested()
    signal linkedAccountsRequested()
    // The upload button, signed in: the shell decides whether the form on screen stays.
    signal uploadRequested()

    spacing: 12

    // The updater's answer to a check the user asked for that found nothing newer ("最新の状態です"),
    // under the cluster for a few seconds; a found update shows as the banner instead.
    readonly property string checkAnswerText: sparkleUpdates !== null ? sparkleUpdates.checkAnswer : ""
    onCheckAnswerTextChanged: {
        if (checkAnswerText.length === 0) {
            checkAnswer.close()
            return
        }
        checkAnswer.open()
        checkAnswerTimer.restart()
    }
    Timer {
        id: checkAnswerTimer
        interval: 3500
        onTriggered: checkAnswer.close()
    }
    Popup {
        id: checkAnswer
        objectName: "updateCheckAnswer"
        y: cluster.height + 8
        x: cluster.width - width
        padding: 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle {
            radius: height / 2
            color: KestroTokens.surface
            border.width: 1
            border.color: KestroTokens.divider
        }
        contentItem: Row {
            leftPadding: 14
            rightPadding: 14
            topPadding: 9
            bottomPadding: 9
            KestroText {
                objectName: "updateCheckAnswerText"
                anchors.verticalCenter: parent.verticalCenter
                text: cluster.checkAnswerText
                size: 13
                weight: Font.DemiBold
            }
        }
    }

    onAccountMenuPresentedChanged: {
        if (accountMenuPresented) {
            accountMenu.openedFromKeyboard = accountButton.activeFocus
            accountMenu.open()
        } else {
            accountMenu.close()
        }
    }

    Item {
        id: bannerSlot
        objectName: "updateBannerSlot"
        anchors.verticalCenter: parent.verticalCenter
        // The row closes up once the banner has faded out.
        visible: banner.opacity > 0
        width: banner.implicitWidth
        height: 42

        KestroPlainButton {
            id: banner
            objectName: "updateBanner"
            anchors.fill: parent
            implicitWidth: bannerLabel.implicitWidth + 24
            enabled: cluster.updateAvailable
            opacity: cluster.updateAvailable ? 1 : 0
            scale: cluster.updateAvailable ? 1 : 0.96
            focusRingRadius: height / 2
            Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
            Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
            // An empty version text says no more than none.
            readonly property string tip: cluster.sparkleUpdates && cluster.sparkleUpdates.availableVersion.length > 0
                                          ? "バージョン " + cluster.sparkleUpdates.availableVersion + " が利用可能です"
                                          : "新しいバージョンが利用可能です"
            helpText: tip
            accessibleLabel: "アップデート"
            onClicked: if (cluster.sparkleUpdates) cluster.sparkleUpdates.checkForUpdates()

            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: KestroTokens.surface
                border.width: 1
                border.color: KestroTokens.divider
            }
            Row {
                id: bannerLabel
                anchors.centerIn: parent
                spacing: 6
                KestroIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "arrow.down.circle.fill"
                    size: 12
                    color: KestroTokens.textPrimary
                }
                KestroText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "アップデート"
                    size: 13
                    weight: Font.DemiBold
                }
            }
        }
    }

    KestroPlainButton {
        id: uploadButton
        objectName: "uploadButton"
        anchors.verticalCenter: parent.verticalCenter
        width: uploadLabel.implicitWidth + 28
        height: 42
        hoverEnabled: false
        accessibleLabel: "アップロード"
        focusRingRadius: height / 2
        onClicked: {
            if (cluster.signedIn)
                cluster.uploadRequested()
            else
                cluster.loginRequested()
        }

        KestroShadow {
            anchors.fill: parent
            color: KestroTokens.alpha(KestroTokens.accent, 0.28)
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
            spacing: 5
            KestroIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "plus"
                size: 10
                color: KestroTokens.background
            }
            KestroText {
                anchors.verticalCenter: parent.verticalCenter
                text: "アップロード"
                size: 14
                weight: Font.DemiBold
                color: KestroTokens.background
            }
        }
    }

    KestroPlainButton {
        id: accountButton
        objectName: "accountButton"
        anchors.verticalCenter: parent.verticalCenter
        width: 34
        height: 34
        focusRingRadius: 17
        // The circle is the hit area.
        containmentMask: QtObject {
            function contains(point: point): bool {
                const dx = point.x - 17, dy = point.y - 17
                return dx * dx + dy * dy <= 17 * 17
            }
        }
        readonly property string tip: cluster.signedIn ? "アカウント" : "ログイン"
        // The tooltip stays away while the menu is open.
        helpText: cluster.accountMenuPresented ? "" : tip
        accessibleLabel: cluster.signedIn ? "アカウントメニュー" : "ログイン"
        onClicked: cluster.accountMenuPresented = !cluster.accountMenuPresented

        KestroAvatarView {
            objectName: "accountAvatar"
            anchors.fill: parent
            art: cluster.signedIn && cluster.auth.avatarGradient.length > 0 ? cluster.auth.avatarGradient : null
            initial: cluster.auth.avatarInitial
            size: 34
            showsPersonFallback: !cluster.signedIn
        }

        ShellAccountMenu {
            id: accountMenu
            anchorItem: accountButton
            auth: cluster.auth
            sparkleUpdates: cluster.sparkleUpdates
            onClosed: cluster.accountMenuPresented = false
            onSectionChosen: section => {
                cluster.navigation.selectSection(section)
                cluster.accountMenuPresented = false
            }
            onLinkedAccountsChosen: {
                cluster.accountMenuPresented = false
                cluster.linkedAccountsRequested()
            }
            onSignOutChosen: {
                cluster.accountMenuPresented = false
                cluster.auth.startSignOut()
            }
            onLoginChosen: {
                cluster.accountMenuPresented = false
                cluster.loginRequested()
            }
            onUpdateCheckChosen: {
                cluster.accountMenuPresented = false
                if (cluster.sparkleUpdates)
                    cluster.sparkleUpdates.checkForUpdates()
            }
        }
    }
}
