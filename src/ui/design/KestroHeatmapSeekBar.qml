import QtQuick
import Kestro.Design
import QtQuick.Controls

// The danmaku density seek bar of the track pages. Handle `onSeek: (seconds) => ...`.
HeatmapSeekBarCanvas {
    id: root

    implicitWidth: 320
    implicitHeight: barHeight + 20

    Accessible.role: Accessible.Slider
    Accessible.name: "弾幕ヒートマップ"
    Accessible.description: root.timeLabel

    HoverHandler {
        id: hover
    }

    ToolTip.visible: hover.hovered
    ToolTip.delay: 600
    ToolTip.text: "コメント密度ヒートマップ"
}
