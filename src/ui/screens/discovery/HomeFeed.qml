import QtQuick
import Kestro.App
import Kestro.Design
import Kestro.AppleMusic
import Kestro.Discovery

// The home feed under the tab chips: a short loading view while the selected tab has no tracks
// yet, its failure or empty notice when there is nothing to show, or else the mixed feed of own
// track cards and Apple Music songs. An own card plays with the tab's own tracks as queue.
Column {
    id: feed
    objectName: "homeFeed"

    required property HomeViewModel viewModel
    required property PlayerViewModel player

    signal openTrack(real trackId)
    signal openAppleMusic(string catalogId)
    signal retry()

    readonly property bool hasTracks: viewModel.tracks.length > 0
    readonly property bool isFollowingTab: viewModel.tab === "フォロー中"
    readonly property bool showsLoading: viewModel.isLoading && !hasTracks
    readonly property bool showsError: !showsLoading && viewModel.errorMessage.length > 0 && !hasTracks
    readonly property bool showsNoFollows: !showsLoading && !showsError && isFollowingTab && !hasTracks

    spacing: 8

    KestroLoadingView {
        objectName: "feedLoading"
        visible: feed.showsLoading
        width: feed.width
        height: 240
    }

    Column {
        objectName: "feedError"
        visible: feed.showsError
        width: feed.width

        KestroEmptyState {
            objectName: "feedErrorState"
            width: parent.width
            title: feed.isFollowingTab ? "フォロー中の曲なし" : "読み込み失敗"
            systemImage: feed.isFollowingTab ? "person.2" : "exclamationmark.triangle"
            message: feed.viewModel.errorMessage
        }
        KestroSecondaryButton {
            objectName: "retryButton"
            visible: !feed.isFollowingTab
            anchors.horizontalCenter: parent.horizontalCenter
            title: "再読み込み"
            iconName: "arrow.clockwise"
            onClicked: feed.retry()
        }
    }

    KestroEmptyState {
        objectName: "feedNoFollows"
        visible: feed.showsNoFollows
        width: feed.width
        title: "フォロー中の曲なし"
        systemImage: "person.2"
        message: "発見からクリエイターをフォローするとここに表示されます"
    }

    Repeater {
        model: feed.showsLoading || feed.showsError || feed.showsNoFollows ? null : feed.viewModel.feed

        Loader {
            id: row
            required property string itemId
            required property bool isKestro
            required property var track
            required property appleMusicSong song
            required property real ratingAvg
            required property bool isAvailable

            width: feed.width
            sourceComponent: isKestro ? ownCard : songRow

            Component {
                id: ownCard
                KestroFeedCard {
                    objectName: "feedCard"
                    track: row.track
                    isCurrent: DiscoverySupport.isCurrentTrack(feed.player.currentTrack, row.track.id)
                    isPlaying: DiscoverySupport.isPlayingTrack(feed.player.currentTrack, feed.player.isPlaying, row.track.id)
                    onOpen: feed.openTrack(row.track.id)
                    onPlay: DiscoverySupport.playTrack(feed.player, row.track, feed.viewModel.tracks)
                }
            }
            Component {
                id: songRow
                AmMixRow {
                    objectName: "feedSong"
                    player: feed.player
                    song: row.song
                    ratingAvg: row.ratingAvg
                    isAvailable: row.isAvailable
                    variant: AmMixRow.Feed
                    showsAppleBadge: true
                    onOpenSong: catalogId => feed.openAppleMusic(catalogId)
                }
            }
        }
    }
}
