import QtQuick
import Kestro.App
import Kestro.Design
import Kestro.Accounts
import Kestro.AppleMusic

// The sign-in screen: the brand header and a card with the Google and Apple buttons, the e-mail
// and password form, the last failure and the login button. It keeps only the two typed texts;
// everything else comes from `auth`, and every control calls it. Build it anew for each
// presentation so the fields start empty.
Item {
    id: view
    objectName: "authLoginView"

    required property AuthViewModel auth

    property string email: ""
    property string password: ""
    // The corners of the sheet the page fills.
    property real cornerRadius: 0

    // Emptiness as typed: a field of blanks counts as filled.
    readonly property bool canLogIn: !auth.isBusy && email.length > 0 && password.length > 0

    implicitWidth: 480
    implicitHeight: stack.implicitHeight + 80

    function logIn() {
        if (!canLogIn)
            return
        auth.startSignIn(email.trim(), password)
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: view.visible && view.canLogIn
        onActivated: view.logIn()
    }
    Shortcut {
        sequence: StandardKey.Cancel
        enabled: view.visible && view.auth.activeOAuthProvider.length > 0
        onActivated: view.auth.cancelOAuth()
    }

    // The page colour with its two glows, rounded to fit the sheet it is shown in.
    LoginBackdrop {
        anchors.fill: parent
        backgroundColor: KestroTokens.background
        upperGlowColor: KestroTokens.alpha(KestroTokens.accent, 0.22)
        lowerGlowColor: KestroTokens.alpha(KestroTokens.blue, 0.16)
        cornerRadius: view.cornerRadius
    }

    Column {
        id: stack
        anchors.centerIn: parent
        width: Math.min(400, view.width - 80)
        spacing: 0

        Column {
            id: header
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 18
            bottomPadding: 28

            KestroLogo {
                anchors.horizontalCenter: parent.horizontalCenter
                box: 40
                icon: 22
                radius: 11
            }
            KestroText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Kestro"
                size: 28
                weight: Font.Black
            }
            KestroText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "おかえりなさい。音楽が待ってます。"
                size: 13
                weight: Font.Medium
                color: KestroTokens.textMuted
            }
        }

        Item {
            id: card
            objectName: "loginCard"
            width: parent.width
            implicitHeight: cardColumn.implicitHeight + 56
            height: implicitHeight

            KestroShadow {
                anchors.fill: parent
                cornerRadius: 24
                color: Qt.rgba(0, 0, 0, 0.55)
                blur: 40
                offsetY: 20
            }
            Rectangle {
                anchors.fill: parent
                radius: 24
                color: KestroTokens.alpha(KestroTokens.surface, 0.92)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.08)
            }

            Column {
                id: cardColumn
                x: 28
                y: 28
                width: card.width - 56
                spacing: 12

                ProviderSignInButton {
                    objectName: "google-sign-in"
                    width: parent.width
                    provider: "google"
                    title: "Googleで続ける"
                    fill: "white"
                    textColor: Qt.rgba(0.12, 0.12, 0.12, 1)
                    isBusy: view.auth.isBusy
                    isActive: view.auth.activeOAuthProvider === provider
                    mark: Component { GoogleGIcon { width: 18; height: 18 } }
                    onClicked: view.auth.startSignInWithOAuth(provider)
                }
                ProviderSignInButton {
                    objectName: "apple-sign-in"
                    width: parent.width
                    provider: "apple"
                    title: "Appleで続ける"
                    fill: "black"
                    textColor: "white"
                    isBusy: view.auth.isBusy
                    isActive: view.auth.activeOAuthProvider === provider
                    mark: Component { AppleMarkIcon { color: "white"; width: 16; height: 16 } }
                    onClicked: view.auth.startSignInWithOAuth(provider)
                }

                KestroButtonBase {
                    id: cancelButton
                    objectName: "cancelOAuth"
                    visible: view.auth.activeOAuthProvider.length > 0
                    width: parent.width
                    topPadding: 10
                    bottomPadding: 10
                    implicitHeight: implicitContentHeight + topPadding + bottomPadding
                    text: "キャンセル"
                    focusRingRadius: 8
                    Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                    contentItem: KestroText {
                        text: cancelButton.text
                        size: 13
                        weight: Font.DemiBold
                        color: KestroTokens.textMuted
                        horizontalAlignment: Text.AlignHCenter
                    }
                    onClicked: view.auth.cancelOAuth()
                }

                Row {
                    width: parent.width
                    spacing: 12
                    topPadding: 6
                    bottomPadding: 6
                    readonly property real lineWidth: (width - orText.implicitWidth - 2 * spacing) / 2

                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.lineWidth
                        height: 1
                        color: KestroTokens.hairlineStrong
                    }
                    KestroText {
                        id: orText
                        anchors.verticalCenter: parent.verticalCenter
                        text: "または"
                        size: 11
                        weight: Font.Medium
                        color: KestroTokens.textFaint
                    }
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.lineWidth
                        height: 1
                        color: KestroTokens.hairlineStrong
                    }
                }

                KestroTextField {
                    objectName: "emailField"
                    width: parent.width
                    placeholder: "メールアドレス"
                    text: view.email
                    onTextEdited: view.email = text
                    onAccepted: view.logIn()
                }
                KestroTextField {
                    objectName: "passwordField"
                    width: parent.width
                    placeholder: "パスワード"
                    isSecure: true
                    text: view.password
                    onTextEdited: view.password = text
                    onAccepted: view.logIn()
                }

                KestroText {
                    objectName: "errorMessage"
                    visible: view.auth.errorMessage.length > 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: view.auth.errorMessage
                    size: 12
                    weight: Font.Medium
                    color: KestroTokens.pink
                }

                KestroButtonBase {
                    id: loginButton
                    objectName: "loginButton"
                    width: parent.width
                    enabled: view.canLogIn
                    opacity: enabled ? 1 : 0.5
                    topPadding: 13
                    bottomPadding: 13
                    implicitHeight: implicitContentHeight + topPadding + bottomPadding
                    text: "ログイン"
                    contentItem: KestroText {
                        objectName: "loginLabel"
                        text: loginButton.text
                        size: 14
                        weight: Font.Bold
                        color: KestroTokens.background
                        horizontalAlignment: Text.AlignHCenter
                    }
                    background: Item {
                        KestroShadow {
                            anchors.fill: parent
                            cornerRadius: height / 2
                            color: KestroTokens.alpha(KestroTokens.accent, 0.5)
                            blur: 16
                            offsetY: 6
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: height / 2
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0; color: KestroTokens.accent }
                                GradientStop { position: 1; color: KestroTokens.orange }
                            }
                        }
                    }
                    onClicked: view.logIn()
                }

                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 4
                    topPadding: 4
                    KestroText {
                        text: "アカウントがない?"
                        size: 12
                        weight: Font.Medium
                        color: KestroTokens.textMuted
                    }
                    KestroText {
                        text: "新規登録"
                        size: 12
                        weight: Font.Bold
                        color: KestroTokens.accent
                    }
                }
            }
        }
    }
}
