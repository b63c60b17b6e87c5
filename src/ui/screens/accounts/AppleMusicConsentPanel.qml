import QtQuick
import Kestro.App
import Kestro.Design

// This platform's stand-in for the system's privacy setting of Apple Music: the consent the
// person gave Kestro to use their Apple Music account, shown and taken back here, because on this
// platform no system setting holds it. Once taken back it reads as not determined until the next
// "Apple Music と連携".
Item {
    id: panel
    objectName: "appleMusicConsentPanel"

    required property AppleMusicAuthService auth
    readonly property bool consented: auth.platformAuthorization === "authorized"

    signal closeRequested()

    implicitWidth: 360
    implicitHeight: column.implicitHeight + 40

    // Built anew each time it shows: it takes the focus (its first button that can be pressed) and
    // gives it back as it goes.
    KestroSheetFocus {
        initialItem: withdrawButton.enabled ? withdrawButton : closeButton
    }

    Column {
        id: column
        x: 20
        y: 20
        width: panel.width - 40
        spacing: 12

        KestroText {
            objectName: "title"
            text: "Apple Music の利用許可"
            size: 15
            weight: Font.Bold
            color: KestroTokens.textPrimary
        }
        KestroText {
            objectName: "explanation"
            width: parent.width
            wrapMode: Text.Wrap
            text: "この環境にはシステムのプライバシー設定に Apple Music の項目がないため、Kestro が Apple Music アカウントを使うことへの許可はここで確認・取り消しできます。"
            size: 11.5
            weight: Font.Medium
            color: KestroTokens.textMuted
        }

        Row {
            width: parent.width
            spacing: 8
            KestroText {
                id: stateLabel
                text: "状態"
                size: 12
                weight: Font.Bold
                color: KestroTokens.textSecondary
            }
            KestroText {
                objectName: "consentStatus"
                width: parent.width - stateLabel.implicitWidth - parent.spacing
                wrapMode: Text.Wrap
                text: panel.consented ? "許可済み" : "未設定（次に「Apple Music と連携」したときに許可します）"
                size: 12
                weight: Font.Medium
                color: panel.consented ? KestroTokens.textPrimary : KestroTokens.textMuted
            }
        }
        KestroText {
            objectName: "consentDetail"
            text: "MusicAuthorization=" + panel.auth.platformAuthorization
            mono: true
            size: 10
            color: KestroTokens.textFaint
        }

        Row {
            spacing: 10
            KestroPrimaryButton {
                id: withdrawButton
                objectName: "withdrawButton"
                title: "許可を取り消す"
                enabled: panel.consented
                opacity: enabled ? 1 : 0.45
                onClicked: panel.auth.withdrawAuthorization()
            }
            KestroSecondaryButton {
                id: closeButton
                objectName: "closeButton"
                title: "閉じる"
                onClicked: panel.closeRequested()
            }
        }
    }
}
