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
}

ArticlesViewModel::~ArticlesViewModel() = default;

void ArticlesViewModel::setArticles(const QList<FeedArticle> &articles)
{
    m_articles = articles;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QVariantList> rows;
    rows.reserve(articles.size());
    for (const FeedArticle &article : articles) {
        rows.append({article.uniqueKey(), rawValue(article.kind), double(article.id), articleKindLabel(article.kind),
                     articleTitle(article), articleArt(article), article.authorColor, authorInitial(article),
                     articleAuthorName(article), filledStars(article.rating),
                     QStringLiteral("・ ") + relativeTime(article.createdAt, now),
                     articleExcerpt(article.bodyText, excerptLength)});
    }
    m_rows->setRows(rows);
    contentChanged();
}

QCoro::Task<void> ArticlesViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    ArticlesService *service = &environment()->articlesService();
    setArticles(co_await current(ticket, service->fetchLatest(limit, token)));
}

} // namespace kestro
