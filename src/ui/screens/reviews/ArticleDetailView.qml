import QtQuick
import QtQuick.Templates as T
import Kestro.App
import Kestro.Reviews
import Kestro.Design
import Kestro.Screens

// One album or playlist article in full: the reviewed album's or playlist's art and title, the
// author with rating and age, the whole text, and a link to the album's or playlist's page. The
// art and the link ask the shell to open that page. Loads each time it comes on display and
// again for another article; the spinner, the failure (without a reload button: the next showing
// loads again) and the not-found state stand only in for a missing article, and an article shown
// stays on screen.
ScreenPage {
    id: page

    required property AppEnvironment environment
    // "album" or "playlist".
    required property string kind
    required property real articleId
    signal openAlbum(real albumId)
    signal openPlaylist(string playlistId)

    viewModel: pageModel
    emptyTitle: "記事が見つかりません。"
    emptySymbol: "book"

    ArticleDetailViewModel {
        id: pageModel
        environment: page.environment
        kind: page.kind
        articleId: page.articleId
    }

    // The artwork's and the link's action: the album or the playlist the article is about.
    function openSubject() {
        if (pageModel.kind === "album") {
            if (pageModel.albumId >= 0)
                page.openAlbum(pageModel.albumId)
        } else if (pageModel.playlistId.length > 0) {
            page.openPlaylist(pageModel.playlistId)
        }
    }

    Rectangle {
        anchors.fill: parent
        color: KestroTokens.background

        Flickable {
            id: flick
            objectName: "articlePage"
            T.ScrollBar.vertical: KestroScrollBar {}
            anchors.fill: parent
            contentWidth: width
            contentHeight: column.height + 24 + 32
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            // With the page margin either side at most 720 points wide, at the leading edge.
            Column {
                id: column
                objectName: "articleColumn"
                x: KestroTokens.pageMargin
                y: 24
                width: Math.max(0, Math.min(720, flick.width) - 2 * KestroTokens.pageMargin)
                spacing: 22

                Row {
                    objectName: "header"
                    spacing: 20

                    KestroButtonBase {
                        objectName: "artButton"
                        width: 100
                        height: 100
                        hoverEnabled: false
                        focusRingRadius: 16
                        accessibleLabel: pageModel.linkText
                        padding: 0
                        onClicked: page.openSubject()
                        background: KestroShadow {
                            cornerRadius: 16
                            color: Qt.rgba(0, 0, 0, 0.4)
                            blur: 16
                            offsetY: 8
                        }
                        contentItem: KestroArtView {
                            objectName: "artwork"
                            art: pageModel.art
                            cornerRadius: 16
                            showsShadow: true
                        }
                    }

                    Column {
                        id: info
                        width: column.width - 100 - 20
                        spacing: 8

                        KestroText {
                            objectName: "kindLabel"
                            text: pageModel.kindLabel
                            size: 13.5
                            weight: Font.Bold
                            tracking: 1.4
                            color: KestroTokens.textFaint
                        }
                        KestroText {
                            objectName: "title"
                            width: info.width
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            text: pageModel.title
                            size: 26
                            weight: Font.Black
                        }
                        Row {
                            objectName: "authorRow"
                            spacing: 8
                            KestroAvatarView {
                                objectName: "authorAvatar"
                                anchors.verticalCenter: parent.verticalCenter
                                width: 28
                                height: 28
                                art: pageModel.authorColor
                                initial: pageModel.authorInitial
                                size: 28
                                showsPersonFallback: false
                            }
                            KestroText {
                                objectName: "authorName"
                                anchors.verticalCenter: parent.verticalCenter
                                text: pageModel.authorName
                                size: 13
                                weight: Font.Bold
                                color: KestroTokens.textSecondary
                            }
                            KestroStars {
                                objectName: "stars"
                                anchors.verticalCenter: parent.verticalCenter
                                filled: pageModel.stars
                                size: 11
                            }
                            KestroText {
                                objectName: "age"
                                anchors.verticalCenter: parent.verticalCenter
                                text: pageModel.ageText
                                size: 12
                                weight: Font.Medium
                                color: KestroTokens.textMuted
                            }
                        }
                    }
                }

                Item {
                    objectName: "bodyCard"
                    width: column.width
                    height: body.height + 40

                    Rectangle {
                        anchors.fill: parent
                        radius: 16
                        color: KestroTokens.alpha(KestroTokens.surface, 0.5)
                        border.width: 1
                        border.color: KestroTokens.alpha("#ffffff", 0.06)
                    }
                    FontMetrics {
                        id: bodyMetrics
                        font: body.font
                    }
                    KestroText {
                        id: body
                        objectName: "body"
                        x: 20
                        y: 20
                        width: parent.width - 40
                        wrapMode: Text.Wrap
                        // The face's own line height and 6 points between lines.
                        lineHeightMode: Text.FixedHeight
                        lineHeight: Math.ceil(bodyMetrics.lineSpacing) + 6
                        text: pageModel.bodyText
                        size: 15
                        weight: Font.Medium
                    }
                }

                KestroButtonBase {
                    objectName: "subjectLink"
                    text: pageModel.linkText
                    focusRingRadius: 6
                    hoverEnabled: false
                    padding: 0
                    implicitWidth: implicitContentWidth
                    implicitHeight: implicitContentHeight
                    onClicked: page.openSubject()
                    contentItem: KestroText {
                        objectName: "linkLabel"
                        text: pageModel.linkText
                        size: 13
                        weight: Font.Bold
                        color: KestroTokens.accentLight
                    }
                }
            }
        }
    }
}
