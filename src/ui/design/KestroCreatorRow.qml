import QtQuick
import QtQuick.Layouts
import Kestro.Design

// A list row for a creator: avatar, name, subtitle, bio and an optional follow button (shown when
// both `showFollowButton` and `followButtonEnabled`; it emits `followToggleRequested`). `creator` is
// a CreatorProfile (or any object with displayName, subtitle, bio, avatarGradient). The row opens
// from the keyboard too.
KestroFocusRow {
    id: root

    property var creator: ({})
    property bool isFollowing: false
    property bool showFollowButton: false
    property bool followButtonEnabled: false

    signal followToggleRequested()

    function field(name, fallback) {
        return root.creator && root.creator[name] !== undefined && root.creator[name] !== null ? root.creator[name] : fallback
    }
    readonly property string displayName: String(field("displayName", ""))
    readonly property string bio: String(field("bio", ""))

    title: root.displayName
    subtitle: String(root.field("subtitle", ""))
    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 20

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                root.contextMenuRequested(Qt.point(mouse.x, mouse.y))
            else
                root.tapped()
        }
    }

    RowLayout {
        id: row
        x: 12
        y: 10
        width: root.width - 24
        height: root.height - 20
        spacing: 12

        KestroAvatarView {
            objectName: "avatar"
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            // The model gives an absent gradient as empty text; the initial then seeds the palette.
            art: String(root.field("avatarGradient", "")).length > 0 ? String(root.field("avatarGradient", "")) : null
            initial: root.displayName.length > 0 ? root.displayName.charAt(0).toUpperCase() : ""
            size: 40
            showsPersonFallback: false
        }

        Column {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 3
            KestroText {
                objectName: "name"
                visible: text.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                text: root.displayName
                size: 13.5
                weight: Font.Bold
            }
            KestroText {
                objectName: "subtitle"
                width: parent.width
                wrapMode: Text.Wrap
                text: String(root.field("subtitle", ""))
                size: 11.5
                weight: Font.Medium
                color: KestroTokens.textMuted
            }
            KestroText {
                objectName: "bio"
                visible: root.bio.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                text: root.bio
                size: 11
                weight: Font.Medium
                color: KestroTokens.textFaint
            }
        }

        KestroSecondaryButton {
            objectName: "followButton"
            visible: root.showFollowButton && root.followButtonEnabled
            Layout.leftMargin: 12 // the flexible space sits between two stack gaps
            title: root.isFollowing ? "フォロー中" : "フォロー"
            tint: root.isFollowing ? KestroTokens.textMuted : KestroTokens.textPrimary
            onClicked: root.followToggleRequested()
        }
    }
}
