import QtQuick
import Kestro.Design

// "歌詞": a track page's side column. Own tracks carry no lyrics, so it shows its placeholder
// midway between the heading and the bottom.
Rectangle {
    id: panel

    color: KestroTokens.background

    KestroText {
        id: heading
        x: 22
        y: 22
        text: "歌詞"
        size: 16
        weight: Font.Black
    }

    KestroText {
        objectName: "lyricsPlaceholder"
        x: 22
        width: parent.width - 44
        y: heading.y + heading.height + (parent.height - 22 - heading.y - heading.height - height) / 2
        horizontalAlignment: Text.AlignHCenter
        text: "歌詞はありません"
        size: 14
        weight: Font.Medium
        color: KestroTokens.textFaint
    }
}
