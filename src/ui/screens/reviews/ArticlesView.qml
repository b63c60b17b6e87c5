import QtQuick
import Kestro.App
import Kestro.Reviews
import Kestro.Design

// The articles section: the newest public album and playlist articles as a grid of cards. A card
// asks to open its article by kind and id; the shell decides what that does. Loads each time it
// comes on display.
Item {
    id: view

    required property AppEnvironment environment
    signal openArticle(string kind, real articleId)

    // The loading and error states stand only in for an empty list.
    readonly property bool showsLoading: viewModel.isLoading && viewModel.articles.count === 0
    readonly property bool showsError: !showsLoading && viewModel.errorMessage.length > 0 && viewModel.articles.count === 0

    ArticlesViewModel {
        id: viewModel
        environment: view.environment
    }

    onVisibleChanged: visible ? viewModel.startLoad() : viewModel.cancelLoad()
    Component.onCompleted: if (visible) viewModel.startLoad()

    KestroLoadingView {
        objectName: "loading"
        anchors.fill: parent
        visible: view.showsLoading
    }

    KestroErrorState {
        objectName: "error"
        anchors.fill: parent
        visible: view.showsError
        message: viewModel.errorMessage
        onRetry: viewModel.startLoad()
    }

    KestroPage {
        id: page
        objectName: "articlesPage"
        anchors.fill: parent
        visible: !view.showsLoading && !view.showsError
        title: "記事"
        subtitle: "アルバム・プレイリストへの記事をまとめて読めます。書くときは各アルバム／プレイリストページから投稿してください。"

        KestroEmptyState {
            objectName: "emptyState"
            visible: viewModel.articles.count === 0
            width: page.contentWidth
            title: "まだ記事がありません。"
            systemImage: "book"
            message: "アルバムまたはプレイリストのページから最初の記事を書いてみましょう。"
        }

        // As many columns of at least 320 points as fit, sharing the spare width.
        Grid {
            id: grid
            objectName: "articleGrid"
            visible: viewModel.articles.count > 0
            width: page.contentWidth
            spacing: 12
            columns: Math.max(1, Math.floor((width + spacing) / (320 + spacing)))
            verticalItemAlignment: Grid.AlignVCenter
            readonly property real cellWidth: (width - (columns - 1) * spacing) / columns

            Repeater {
                model: viewModel.articles

                ArticleCard {
                    id: card
                    required property string kind
                    required property real articleId

                    objectName: "articleCard"
                    width: grid.cellWidth
                    onClicked: view.openArticle(card.kind, card.articleId)
                }
            }
        }
    }
}
