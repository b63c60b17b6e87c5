import QtQuick
import QtQuick.Templates as T
import Kestro.Design
import Kestro.Upload

// The creation-origin declaration both publications require: one of three origins and the
// attestation box. Nothing here clears a chosen origin.
Item {
    id: card

    required property UploadViewModel viewModel

    readonly property var options: [
        { value: "ai", label: "AI生成" },
        { value: "hybrid", label: "一部AI" },
        { value: "human", label: "非AI" }
    ]

    implicitHeight: column.implicitHeight + 28

    UploadCardBackground {
        anchors.fill: parent
        fillOpacity: 0.6
    }

    Column {
        id: column
        x: 16
        y: 14
        width: card.width - 32
        spacing: 12

        Column {
            width: parent.width
            spacing: 2

            KestroText {
                text: "制作区分"
                size: 13
                weight: Font.Bold
            }
            KestroText {
                width: parent.width
                wrapMode: Text.Wrap
                text: "AIを使ったかどうかを選んでください（規約第5条）"
                size: 12
                weight: Font.Medium
                color: KestroTokens.textMuted
            }
        }

        Row {
            spacing: 8

            Repeater {
                model: card.options

                UploadCapsuleTab {
                    required property var modelData
                    objectName: "origin_" + modelData.value
                    title: modelData.label
                    leftPadding: 14
                    rightPadding: 14
                    selected: card.viewModel.creationOrigin === modelData.value
                    onClicked: card.viewModel.creationOrigin = modelData.value
                }
            }
        }

        T.CheckBox {
            id: attestation
            objectName: "attestation"
            width: parent.width
            // Tab reaches it, Space or Return ticks it; a click leaves the focus where it was.
            focusPolicy: Qt.TabFocus
            hoverEnabled: false
            text: "制作区分の申告内容は正確であり、虚偽がないことを確認します"
            Accessible.name: attestation.text
            // As a click would: the form's value changes and the box follows it.
            Keys.onReturnPressed: card.viewModel.attested = !attestation.checked
            Keys.onEnterPressed: card.viewModel.attested = !attestation.checked
            spacing: 8
            padding: 0
            implicitHeight: Math.max(implicitIndicatorHeight, implicitContentHeight)
            checked: card.viewModel.attested
            onToggled: card.viewModel.attested = checked

            indicator: Rectangle {
                implicitWidth: 16
                implicitHeight: 16
                y: 1
                radius: 4
                color: attestation.checked ? KestroTokens.accent : "transparent"
                border.width: 1
                border.color: attestation.checked ? KestroTokens.accent : KestroTokens.alpha("#ffffff", 0.35)

                KestroIcon {
                    anchors.centerIn: parent
                    visible: attestation.checked
                    name: "checkmark"
                    size: 11
                    color: KestroTokens.background
                }
            }

            contentItem: KestroText {
                leftPadding: attestation.indicator.width + attestation.spacing
                wrapMode: Text.Wrap
                text: attestation.text
                size: 12
                weight: Font.Medium
                color: KestroTokens.textSecondary
            }

            KestroFocusRing {
                shown: attestation.visualFocus
                radius: 6
            }
        }
    }
}
