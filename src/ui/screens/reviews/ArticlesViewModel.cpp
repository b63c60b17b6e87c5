#include "ArticlesViewModel.h"

#include "ReviewsScreenText.h"
#include "RowListModel.h"

#include "app/AppEnvironment.h"
#include "base/ErrorHelpers.h"
#include "base/Notifying.h"
#include "services/reviews/ReviewDates.h"

namespace kestro {

ArticlesViewModel::ArticlesViewModel(QObject *parent)
    : QObject(parent)
    , m_rows(std::make_unique<RowListModel>(QByteArrayList{"uniqueKey", "kind", "articleId", "kindLabel", "title",
                                                           "art", "authorColor", "authorInitial", "authorName",
                                                           "stars", "ageText", "excerpt"}))
{
}

ArticlesViewModel::~ArticlesViewModel() = default;

AppEnvironment *ArticlesViewModel::environment() const
{
    return m_environment;
}

void ArticlesViewModel::setEnvironment(AppEnvironment *environment)
{
    if (environment == m_environment)
        return;
    m_environment = environment;
    if (environment && !m_articlesService)
        m_articlesService = std::make_unique<ArticlesService>(environment->supabase());
    emit environmentChanged();
}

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
}

void ArticlesViewModel::setLoading(bool loading)
{
    assignNotifying(m_isLoading, loading, this, &ArticlesViewModel::isLoadingChanged);
}

void ArticlesViewModel::setErrorMessage(const std::optional<QString> &message)
{
    assignNotifying(m_errorMessage, message, this, &ArticlesViewModel::errorMessageChanged);
}

QCoro::Task<void> ArticlesViewModel::load(CancellationToken token)
{
    if (!m_articlesService)
        co_return;
    ArticlesService &service = *m_articlesService;
    co_await m_load.run(
        this, m_lifetime, token,
        [this, &service](CancellationToken t, ScreenLoad::Ticket) -> QCoro::Task<void> {
            setArticles(co_await m_lifetime(service.fetchLatest(limit, t)));
            setErrorMessage(std::nullopt);
        },
        [this](bool loading) { setLoading(loading); }, [this](const QString &message) { setErrorMessage(message); });
}

void ArticlesViewModel::startLoad()
{
    m_load.start([this](CancellationToken token) { return load(token); });
}

void ArticlesViewModel::cancelLoad()
{
    m_load.cancel();
}

} // namespace kestro
