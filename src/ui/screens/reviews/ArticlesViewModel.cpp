#include "ArticlesViewModel.h"

#include "ReviewsScreenText.h"
#include "RowListModel.h"

#include "environment/AppEnvironment.h"
#include "services/reviews/ReviewDates.h"

namespace kestro {

ArticlesViewModel::ArticlesViewModel(QObject *parent)
    : ScreenViewModel(parent)
    , m_rows(std::make_unique<RowListModel>(QByteArrayList{"uniqueKey", "kind", "articleId", "kindLabel", "title",
                                                           "art", "authorColor", "authorInitial", "authorName",
                                                           "stars", "ageText", "excerpt"}))
{
    setReloadsOnProfileChange(true);
}

ArticlesViewModel::~ArticlesViewModel() = default;

bool ArticlesViewModel::isEmpty() const
{
    return m_rows->count() == 0;
}

void ArticlesViewModel::setArticles(const QList<FeedArticle> &articles)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<RowListModel::Row> rows;
    rows.reserve(articles.size());
    for (const FeedArticle &article : articles) {
        rows.append({{"uniqueKey", article.uniqueKey()},
                     {"kind", rawValue(article.kind)},
                     {"articleId", double(article.id)},
                     {"kindLabel", articleKindLabel(article.kind)},
                     {"title", articleTitle(article)},
                     {"art", articleArt(article)},
                     {"authorColor", article.authorColor},
                     {"authorInitial", authorInitial(article)},
                     {"authorName", articleAuthorName(article)},
                     {"stars", filledStars(article.rating)},
                     {"ageText", QStringLiteral("・ ") + relativeTime(article.createdAt, now)},
                     {"excerpt", articleExcerpt(article.bodyText, excerptLength)}});
    }
    // Keyed: a reload whose ages moved on keeps the grid where it was scrolled to.
    m_rows->setRowsKeyed(rows, "uniqueKey");
    contentChanged();
}

void ArticlesViewModel::profileChanged()
{
    // A card names its album or playlist from what came with the article, and a private one's
    // title and cover come only to its owner: the cards go with the account they were read for.
    setArticles({});
}

QCoro::Task<void> ArticlesViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    ArticlesService *service = &environment()->articlesService();
    setArticles(co_await current(ticket, service->fetchLatest(limit, token)));
}

} // namespace kestro
