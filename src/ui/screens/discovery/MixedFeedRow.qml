import QtQuick
import Kestro.App
import Kestro.Design
import Kestro.AppleMusic
import Kestro.Discovery
import Kestro.Screens

// One row of a mixed feed (the roles of MixedFeedListModel): an own track's card, which plays
// with `queue` (the page's own tracks, without the chart songs), or an Apple Music chart song.
Loader {
    id: row

    required property string itemId
    required property bool isKestro
    required property var track
    required property appleMusicSong song
    required property real ratingAvg
    required property bool isAvailable

    required property PlayerViewModel player
    // Track values.
    required property var queue
    // The names the card and the song row go by.
    property string cardName: "feedCard"
    property string songName: "feedSong"

    signal openTrack(real trackId)
    signal openAppleMusic(string catalogId)

    sourceComponent: isKestro ? ownCard : songRow

    Component {
        id: ownCard
        KestroFeedCard {
            objectName: row.cardName
            track: row.track
            isCurrent: DiscoverySupport.isCurrentTrack(row.player.currentTrack, row.track.id)
            isPlaying: row.player.playingKey === row.player.trackKey(row.track.id)
            onOpen: row.openTrack(row.track.id)
            onPlay: DiscoverySupport.playTrack(row.player, row.track, row.queue)
        }
    }
    Component {
        id: songRow
        AmMixRow {
            objectName: row.songName
            player: row.player
            song: row.song
            ratingAvg: row.ratingAvg
            isAvailable: row.isAvailable
            variant: AmMixRow.Feed
            showsAppleBadge: true
            onOpenSong: catalogId => row.openAppleMusic(catalogId)
        }
    }
}
