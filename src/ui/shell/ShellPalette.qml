pragma Singleton
import QtQuick

// The design tokens the shell uses, by role. One place, so the shell moves to the design
// system's tokens in one edit.
QtObject {
    readonly property color background: "#0C0D10"
    readonly property color surface: "#14161B"
    readonly property color textPrimary: "#F2F3F5"
    readonly property color textSecondary: "#B9BEC9"
    readonly property color textMuted: "#8A8F9B"
    readonly property color textFaint: "#5A5F6B"
    readonly property color accent: "#FF6952"
    readonly property color accentLight: "#FF8A70"
    readonly property color accentGlow: Qt.rgba(1.0, 0x69 / 255, 0x52 / 255, 0.28)
    readonly property color hairline: Qt.rgba(1, 1, 1, 0.06)
    readonly property color divider: Qt.rgba(1, 1, 1, 0.14)
    readonly property string fontFamily: "Noto Sans CJK JP"
}
