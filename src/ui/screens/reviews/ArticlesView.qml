import QtQuick
import QtQuick.Templates as T
import Kestro.App
import Kestro.Reviews
import Kestro.Design
import Kestro.Screens

// The articles section: the newest public album and playlist articles as a grid of cards. A card
// asks to open its article by kind and id; the shell decides what that does. Loads each time it
// comes on display; the spinner and the failure (without a reload button: the next showing loads
// again) stand only in for an empty list, and an empty one says so on the page.
ScreenPage {
    id: view

    required property AppEnvironment environment
    signal openArticle(string kind, real articleId)

    viewModel: pageModel
    emptyShowsContent: true

    ArticlesViewModel {
        id: pageModel
        environment: view.environment
    }

    Rectangle {
        objectName: "articlesPage"
        anchors.fill: parent
        color: KestroTokens.background

        // Measures the height of a card whose excerpt fills its two lines.
        ArticleCard {
            id: probe
            visible: false
            width: layout.columnWidth
            kindLabel: "記事"
            title: "記事"
            art: ""
            authorColor: ""
            authorInitial: ""
            authorName: "記事"
            stars: 5
            ageText: "記事"
            excerpt: "記事\n記事\n記事"
        }

        // As many columns of at least 320 points as fit, 12 apart; cards are built as they
        // scroll into view. Each cell is a column's share of the width, and a card sits in it
        // shifted so that the gaps come out even.
        GridView {
            id: grid
            objectName: "articleGrid"
            // At the page's edge rather than the grid's, which stops at the margin.
            T.ScrollBar.vertical: KestroScrollBar {
                parent: grid.parent
                x: grid.parent.width - width
                y: grid.y
                height: grid.height
            }
            x: KestroTokens.pageMargin
            width: Math.max(0, parent.width - 2 * KestroTokens.pageMargin)
            height: parent.height
            topMargin: 24
            bottomMargin: 32 - grid.spacing
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            reuseItems: false
            // No current item, which a list would keep built wherever it scrolls.
            currentIndex: -1
            model: pageModel.articles

            readonly property real spacing: 12
            readonly property int columns: layout.columns
            cellWidth: width / columns
            // Every card is as tall as one with a full excerpt; a shorter one sits centred.
            cellHeight: probe.implicitHeight + spacing

            KestroGridColumns {
                id: layout
                width: grid.width
                minimumWidth: 320
                spacing: grid.spacing
            }

            header: Column {
                width: grid.width
                bottomPadding: 26
                spacing: 26

                KestroPageHeader {
                    objectName: "pageHeader"
                    width: parent.width
                    title: "記事"
                    subtitle: "アルバム・プレイリストへの記事をまとめて読めます。書くときは各アルバム／プレイリストページから投稿してください。"
                }
                KestroEmptyState {
                    objectName: "emptyState"
                    visible: pageModel.articles.count === 0
                    width: parent.width
                    title: "まだ記事がありません。"
                    systemImage: "book"
                    message: "アルバムまたはプレイリストのページから最初の記事を書いてみましょう。"
                }
            }

            delegate: Item {
                id: cell
                required property int index
                required property string kind
                required property real articleId
                required property string kindLabel
                required property string title
                required property string art
                required property string authorColor
                required property string authorInitial
                required property string authorName
                required property int stars
                required property string ageText
                required property string excerpt

                width: grid.cellWidth
                height: grid.cellHeight

                ArticleCard {
                    objectName: "articleCard"
                    x: (cell.index % grid.columns) * grid.spacing / grid.columns
                    y: Math.max(0, (grid.cellHeight - grid.spacing - height) / 2)
                    width: layout.columnWidth
                    kindLabel: cell.kindLabel
                    title: cell.title
                    art: cell.art
                    authorColor: cell.authorColor
                    authorInitial: cell.authorInitial
                    authorName: cell.authorName
                    stars: cell.stars
                    ageText: cell.ageText
                    excerpt: cell.excerpt
                    onClicked: view.openArticle(cell.kind, cell.articleId)
                }
            }
        }
    }
}
