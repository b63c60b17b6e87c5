import QtQuick
import Kestro.Design

// One seat of the room's grid: its id on a rounded cell, lighter when taken, in the accent when
// chosen. A taken seat cannot be pressed (the view model says which). Named by its id; the
// chosen seat reads as checked.
KestroButtonBase {
    id: cell

    required property string seatId
    required property bool isOccupied
    required property bool isSelected
    required property bool isEnabled

    text: seatId
    enabled: isEnabled
    focusRingRadius: 8
    Accessible.checkable: true
    Accessible.checked: cell.isSelected
    topPadding: 14
    bottomPadding: 14
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    contentItem: KestroText {
        objectName: "seatLabel"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: cell.text
        size: 11
        weight: Font.DemiBold
        color: cell.isSelected ? KestroTokens.textPrimary : KestroTokens.textSecondary
    }

    background: Rectangle {
        objectName: "seatBackground"
        radius: 8
        color: cell.isOccupied ? KestroTokens.alpha("#ffffff", 0.08)
             : cell.isSelected ? KestroTokens.alpha(KestroTokens.accent, 0.22)
             : KestroTokens.alpha("#ffffff", 0.04)
        border.width: 1
        border.color: cell.isSelected ? KestroTokens.alpha(KestroTokens.accent, 0.60) : KestroTokens.hairline
    }
}
