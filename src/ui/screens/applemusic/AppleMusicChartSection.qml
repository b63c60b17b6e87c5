import QtQuick
import Kestro.App
import Kestro.Design
import Kestro.AppleMusic
import Kestro.Screens

// The top of an Apple Music chart as a short ranked list of compact song rows: 5 rows when
// `compact`, else 10, numbered from 1. Nothing at all (no header, no space) without entries. It
// loads nothing; opening a song is reported as `openSong`.
Item {
    id: section
    objectName: "appleMusicChartSection"

    required property PlayerViewModel player
    // A page's chart (its view model's chart rows), in the order to show.
    property RowListModel entries
    property string title
    property bool compact: false

    signal openSong(string catalogId)

    visible: rows.count > 0
    implicitWidth: 320
    implicitHeight: visible ? column.implicitHeight : 0

    AmChartRowsModel {
        id: rows
        source: section.entries
        compact: section.compact
    }

    Column {
        id: column
        width: parent.width
        spacing: 10

        Row {
            objectName: "chartHeader"
            spacing: 8
            KestroText {
                objectName: "chartTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: section.title
                size: section.compact ? 13 : 15
                weight: Font.Bold
            }
            AppleMusicBadge {
                anchors.verticalCenter: parent.verticalCenter
                compact: section.compact
            }
        }

        Repeater {
            model: rows

            Item {
                id: chartRow
                required property int rank
                required property appleMusicSong song
                required property real ratingAvg
                required property bool isAvailable
                objectName: "chartRow" + rank
                width: column.width
                implicitHeight: mixRow.implicitHeight

                KestroText {
                    objectName: "rank"
                    width: 18
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignRight
                    text: String(chartRow.rank)
                    size: 11
                    weight: Font.Medium
                    color: KestroTokens.textMuted
                }
                AmMixRow {
                    id: mixRow
                    x: 26
                    width: parent.width - 26
                    player: section.player
                    song: chartRow.song
                    ratingAvg: chartRow.ratingAvg
                    isAvailable: chartRow.isAvailable
                    variant: AmMixRow.Compact
                    showsAppleBadge: true
                    onOpenSong: catalogId => section.openSong(catalogId)
                }
            }
        }
    }
}
