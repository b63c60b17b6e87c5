import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import Kestro.App
import Kestro.Shell
import Kestro.Design

// The strip across the top of the window: back, forward and home with the global search field
// in its centre, and the account cluster at its trailing end. Its leading 78 points stay clear
// for the window buttons.
Item {
    id: bar
    objectName: "shellTopBar"

    required property ShellNavigation navigation
    required property ShellSearch search
    required property AuthViewModel auth
    property SparkleUpdateBridge sparkleUpdates: null
    readonly property Item searchInput: field.input
    readonly property ShellAccountCluster cluster: accountCluster

    signal loginRequested()
    signal linkedAccountsRequested()
    signal uploadRequested()

    implicitHeight: 52

    Rectangle {
        x: 78
        width: parent.width - 78
        height: parent.height
        color: KestroTokens.background
    }

    RowLayout {
        objectName: "topBarCentre"
        anchors.centerIn: parent
        width: Math.min(520, bar.width - 2 * 78)
        spacing: 10

        Row {
            spacing: 8
            Layout.alignment: Qt.AlignVCenter

            HistoryButton {
                objectName: "backButton"
                iconName: "chevron.left"
                tip: "戻る"
                enabled: bar.navigation.canGoBack
                onClicked: bar.navigation.goBack()
            }
            HistoryButton {
                objectName: "forwardButton"
                iconName: "chevron.right"
                tip: "進む"
                enabled: bar.navigation.canGoForward
                onClicked: bar.navigation.goForward()
            }
        }

        KestroPlainButton {
            id: homeButton
            objectName: "homeButton"
            Layout.preferredWidth: 42
            Layout.preferredHeight: 42
            Layout.alignment: Qt.AlignVCenter
            helpText: "ホーム"
            focusRingRadius: 21
            onClicked: bar.navigation.goHome()

            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: KestroTokens.surface
                border.width: 1
                border.color: KestroTokens.hairline
            }
            KestroIcon {
                anchors.centerIn: parent
                name: "house.fill"
                size: 14
                color: KestroTokens.textSecondary
            }
        }

        ShellSearchField {
            id: field
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            search: bar.search
            focused: bar.navigation.searchFocused
        }
    }

    ShellAccountCluster {
        id: accountCluster
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        navigation: bar.navigation
        auth: bar.auth
        sparkleUpdates: bar.sparkleUpdates
        onLoginRequested: bar.loginRequested()
        onLinkedAccountsRequested: bar.linkedAccountsRequested()
        onUploadRequested: bar.uploadRequested()
    }

    // Back and forward: a 28-point circle, faint while there is nowhere to go.
    component HistoryButton: KestroPlainButton {
        id: button
        property string iconName
        property string tip

        width: 28
        height: 28
        helpText: tip
        focusRingRadius: 14

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: KestroTokens.alpha("#ffffff", button.enabled ? 0.08 : 0.03)
            border.width: 1
            border.color: KestroTokens.alpha("#ffffff", button.enabled ? 0.10 : 0.05)
        }
        KestroIcon {
            anchors.centerIn: parent
            name: button.iconName
            size: 11
            color: button.enabled ? KestroTokens.textSecondary : KestroTokens.alpha(KestroTokens.textFaint, 0.45)
        }
    }
}
