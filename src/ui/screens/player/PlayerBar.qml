import QtQuick
import QtQuick.Controls
import Kestro.App
import Kestro.Design
import Kestro.AppleMusic
import Kestro.Player

// The strip along the bottom of the main window: what the player plays and its controls.
// It holds no playback logic: every control reads the player, playback-connect or the likes and
// calls one of their operations.
Item {
    id: root
    objectName: "playerBar"

    required property PlayerViewModel player
    // Devices, session, take-over and transfer.
    required property PlaybackConnectService connect
    // The application-wide likes; without them the heart shows the track as not liked.
    property LikesViewModel likes: null
    // The signed-in profile's id, empty while signed out.
    required property string profileID

    // Open while the device popover shows.
    readonly property bool showDevicePicker: devicePopup.visible
    readonly property alias devicePickerPopup: devicePopup

    // Derived on every change of what they read.
    readonly property bool hasNowPlaying: player.hasNowPlaying
    readonly property bool signedIn: profileID.length > 0
    // The own track loaded (a Track value), or none; an Apple Music item hides it.
    readonly property var currentTrack: player.currentTrack
    readonly property bool hasOwnTrack: !!currentTrack && !player.isAppleMusicActive
    readonly property bool liked: likesLink.liked
    readonly property bool likeBusy: likesLink.busy
    readonly property bool otherDevicePlaying: connect.hasSession && connect.session.isPlaying
                                               && connect.activeDeviceId !== connect.deviceId
    readonly property string remoteDeviceName: connect.remotePlayingDeviceName
    readonly property real currentTime: player.currentTime
    readonly property real duration: player.duration
    readonly property real progressFraction: duration > 0 ? currentTime / duration : 0
    readonly property bool isMuted: player.isMuted
    readonly property real volume: player.volume

    visible: hasNowPlaying
    implicitHeight: hasNowPlaying ? 84 : 0
    height: implicitHeight

    PlayerBarLikes {
        id: likesLink
        objectName: "likesLink"
        likes: root.likes
        profileID: root.profileID
        active: root.hasNowPlaying
        trackID: root.hasOwnTrack ? root.currentTrack.id : undefined
    }

    // Background: the bar colour over a faint translucent base.
    Rectangle {
        anchors.fill: parent
        color: KestroTokens.alpha(KestroTokens.surface, 0.28)
    }
    Rectangle {
        anchors.fill: parent
        color: KestroTokens.barBackground
    }

    Row {
        anchors.fill: parent
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 0

        // Now playing: artwork, title and artist, like.
        Item {
            id: nowPlayingColumn
            width: root.width / 3
            height: parent.height

            Row {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12

                KestroArtView {
                    objectName: "nowPlayingArt"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 52
                    height: 52
                    art: root.player.nowPlayingArt
                    cornerRadius: 6
                    showsShadow: true
                    isCircle: false
                }

                Column {
                    id: textBlock
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    width: Math.max(80, Math.min(200, nowPlayingColumn.width - 20 - 52 - 12
                                                 - (likeButton.visible ? 12 + likeButton.width : 0)))

                    Row {
                        spacing: 6
                        width: parent.width
                        KestroText {
                            objectName: "title"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, textBlock.width - (amBadge.visible ? amBadge.width + 6 : 0))
                            text: root.player.nowPlayingTitle
                            size: 13
                            weight: Font.Bold
                            maximumLineCount: 1
                        }
                        AppleMusicBadge {
                            id: amBadge
                            objectName: "appleMusicBadge"
                            anchors.verticalCenter: parent.verticalCenter
                            compact: true
                            visible: root.player.isAppleMusicActive
                        }
                    }

                    KestroText {
                        objectName: "subtitle"
                        width: Math.min(implicitWidth, textBlock.width)
                        text: root.remoteDeviceName.length > 0
                              ? "再生中: " + root.remoteDeviceName
                              : root.player.nowPlayingArtist
                        size: 11
                        weight: root.remoteDeviceName.length > 0 ? Font.DemiBold : Font.Medium
                        color: root.remoteDeviceName.length > 0 ? KestroTokens.accent : KestroTokens.textMuted
                        maximumLineCount: 1
                    }
                }

                PlayerBarButton {
                    id: likeButton
                    objectName: "likeButton"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.hasOwnTrack
                    width: 28
                    height: 28
                    iconName: root.liked ? "heart.fill" : "heart"
                    iconSize: 13
                    tint: root.liked ? KestroTokens.accent : KestroTokens.textMuted
                    actionEnabled: root.signedIn && !root.likeBusy
                    toolTipText: !root.signedIn ? "ログインが必要です" : root.liked ? "いいね解除" : "いいね"
                    accessibleName: root.liked ? "いいね解除" : "いいね"
                    onClicked: likesLink.toggle()
                }
            }
        }

        // Transport: buttons above the times and the seek bar.
        Item {
            id: transportColumn
            width: root.width / 3
            height: parent.height

            Column {
                anchors.centerIn: parent
                width: Math.min(560, transportColumn.width)
                spacing: 5

                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 14

                    PlayerBarButton {
                        objectName: "shuffleButton"
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "shuffle"
                        iconSize: 11
                        tint: root.player.shuffle ? KestroTokens.accent : KestroTokens.textMuted
                        accessibleName: "シャッフル"
                        onClicked: root.player.shuffle = !root.player.shuffle
                    }
                    PlayerBarButton {
                        objectName: "previousButton"
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "backward.fill"
                        accessibleName: "前へ"
                        onClicked: root.player.previous()
                    }
                    Item {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 30
                        height: 30
                        Rectangle {
                            anchors.fill: parent
                            radius: width / 2
                            color: KestroTokens.textPrimary
                        }
                        PlayerBarButton {
                            objectName: "playButton"
                            anchors.fill: parent
                            readonly property bool playing: root.player.isPlaying
                            iconName: playing ? "pause.fill" : "play.fill"
                            tint: KestroTokens.background
                            glyphOffsetX: playing ? 0 : 0.5
                            circularHit: true
                            toolTipText: playing ? "一時停止" : "再生"
                            accessibleName: toolTipText
                            onClicked: root.player.togglePlayPause()
                        }
                    }
                    PlayerBarButton {
                        objectName: "nextButton"
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "forward.fill"
                        accessibleName: "次へ"
                        onClicked: root.player.next()
                    }
                    PlayerBarButton {
                        objectName: "repeatButton"
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: root.player.repeatMode === PlayerViewModel.One ? "repeat.1" : "repeat"
                        iconSize: 11
                        tint: root.player.repeatMode === PlayerViewModel.Off ? KestroTokens.textMuted : KestroTokens.accent
                        accessibleName: "リピート"
                        onClicked: root.player.cycleRepeatMode()
                    }
                }

                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8

                    KestroText {
                        objectName: "elapsedTime"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 36
                        horizontalAlignment: Text.AlignRight
                        text: PlayerBarFormat.formatTime(root.currentTime)
                        size: 10
                        weight: Font.Medium
                        mono: true
                        color: KestroTokens.textMuted
                    }
                    KestroSeekBar {
                        id: seekBar
                        objectName: "seekBar"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.max(0, Math.min(480, transportColumn.width - 2 * (36 + 8)))
                        value: root.currentTime
                        from: 0
                        to: Math.max(root.duration, 0.1)
                        accent: KestroSeekBar.Ink
                        step: 5
                        accessibleName: "再生位置"
                        valueText: PlayerBarFormat.formatTime(root.currentTime) + " / " + PlayerBarFormat.formatTime(root.duration)
                        onMoved: seconds => root.player.seek(seconds)
                    }
                    KestroText {
                        objectName: "totalTime"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 36
                        horizontalAlignment: Text.AlignLeft
                        text: PlayerBarFormat.formatTime(root.duration)
                        size: 10
                        weight: Font.Medium
                        mono: true
                        color: KestroTokens.textMuted
                    }
                }
            }
        }

        // Output: devices, mute and volume.
        Item {
            width: root.width / 3
            height: parent.height

            Row {
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                PlayerBarButton {
                    id: deviceButton
                    objectName: "deviceButton"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    iconName: "hifispeaker"
                    tint: root.otherDevicePlaying ? KestroTokens.accent : KestroTokens.textMuted
                    glyphHitOnly: true
                    actionEnabled: root.signedIn
                    toolTipText: root.remoteDeviceName.length > 0 ? "再生中: " + root.remoteDeviceName
                                 : !root.signedIn ? "ログインが必要です" : "デバイスに接続"
                    accessibleName: "デバイスに接続"
                    onClicked: devicePopup.open()

                    Popup {
                        id: devicePopup
                        objectName: "devicePopup"
                        parent: deviceButton
                        width: 320
                        height: 360
                        x: (deviceButton.width - width) / 2
                        y: -height - 8
                        margins: 8
                        padding: 0
                        modal: false
                        focus: true
                        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

                        background: Rectangle {
                            color: KestroTokens.surface
                            radius: 10
                            border.width: 1
                            border.color: KestroTokens.hairlineStrong
                        }
                        contentItem: Loader {
                            active: devicePopup.visible
                            sourceComponent: DevicePickerSheet {
                                objectName: "devicePicker"
                                connect: root.connect
                                onDismissRequested: devicePopup.close()
                            }
                        }
                    }
                }

                PlayerBarButton {
                    objectName: "muteButton"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    iconName: PlayerBarFormat.volumeSymbol(root.isMuted, root.volume)
                    glyphHitOnly: true
                    toolTipText: PlayerBarFormat.muteToolTip(root.isMuted, root.volume)
                    accessibleName: toolTipText
                    onClicked: root.player.toggleMute()
                }

                KestroSeekBar {
                    objectName: "volumeBar"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 88
                    value: root.isMuted ? 0 : root.volume
                    from: 0
                    to: 1
                    accent: KestroSeekBar.Ink
                    step: 0.05
                    accessibleName: "音量"
                    valueText: Math.round((root.isMuted ? 0 : root.volume) * 100) + "%"
                    onMoved: value => root.player.setVolume(value)
                }
            }
        }
    }

    // The progress line over the top edge; clicks pass through to what lies beneath.
    Item {
        objectName: "progressLine"
        anchors.top: parent.top
        width: parent.width
        height: 2
        Rectangle {
            anchors.fill: parent
            color: KestroTokens.alpha("#ffffff", 0.08)
        }
        Rectangle {
            objectName: "progressFill"
            height: parent.height
            // Not capped: a position past the duration draws past the bar's end.
            width: {
                const w = root.width * root.progressFraction
                return isNaN(w) || w < 0 ? 0 : w
            }
            color: KestroTokens.accent
        }
    }
}
