#include "ArticleDetailViewModel.h"

#include "ReviewsScreenText.h"

#include "app/AppEnvironment.h"
#include "base/ErrorHelpers.h"
#include "base/Notifying.h"
#include "services/reviews/ReviewDates.h"

namespace kestro {

ArticleDetailViewModel::ArticleDetailViewModel(QObject *parent)
    : QObject(parent)
{
}

ArticleDetailViewModel::~ArticleDetailViewModel() = default;

AppEnvironment *ArticleDetailViewModel::environment() const
{
    return m_environment;
}

void ArticleDetailViewModel::setEnvironment(AppEnvironment *environment)
{
    if (environment == m_environment)
        return;
    m_environment = environment;
    emit environmentChanged();
}

void ArticleDetailViewModel::setArticle(ArticleKind kind, qint64 articleID)
{
    if (m_kindKnown && kind == m_kind && articleID == m_articleID)
        return;
    m_load.supersede();
    m_kind = kind;
    m_kindKnown = true;
    m_articleID = articleID;
    setLoading(true);
    setErrorMessage(std::nullopt);
    setLoadedArticle(std::nullopt);
    emit keyChanged();
}

void ArticleDetailViewModel::setKindText(const QString &text)
{
    if (const std::optional<ArticleKind> kind = articleKindFromRawValue(text)) {
        setArticle(*kind, m_articleID);
    } else if (m_kindKnown) {
        m_load.supersede();
        m_kindKnown = false;
        setLoadedArticle(std::nullopt);
        emit keyChanged();
    }
}

QString ArticleDetailViewModel::kindLabel() const
{
    return articleKindLabel(m_kind);
}

QString ArticleDetailViewModel::title() const
{
    return m_article ? articleTitle(*m_article) : QString();
}

QString ArticleDetailViewModel::art() const
{
    return m_article ? articleArt(*m_article) : QString();
}

QString ArticleDetailViewModel::authorInitialText() const
{
    return m_article ? authorInitial(*m_article) : QString();
}

QString ArticleDetailViewModel::authorName() const
{
    return m_article ? articleAuthorName(*m_article) : QString();
}

int ArticleDetailViewModel::stars() const
{
    return m_article ? filledStars(m_article->rating) : 0;
}

QString ArticleDetailViewModel::bodyText() const
{
    if (!m_article)
        return {};
    return m_article->bodyText.isEmpty() ? QStringLiteral("（本文なし）") : m_article->bodyText;
}

QString ArticleDetailViewModel::linkText() const
{
    return m_kind == ArticleKind::Album ? QStringLiteral("アルバムページを見る →")
                                        : QStringLiteral("プレイリストページを見る →");
}

double ArticleDetailViewModel::albumIDValue() const
{
    return m_article && m_article->albumID ? double(*m_article->albumID) : -1;
}

QString ArticleDetailViewModel::playlistID() const
{
    return m_article ? m_article->playlistID.value_or(QString()) : QString();
}

void ArticleDetailViewModel::setLoading(bool loading)
{
    assignNotifying(m_isLoading, loading, this, &ArticleDetailViewModel::isLoadingChanged);
}

void ArticleDetailViewModel::setErrorMessage(const std::optional<QString> &message)
{
    assignNotifying(m_errorMessage, message, this, &ArticleDetailViewModel::errorMessageChanged);
}

void ArticleDetailViewModel::setLoadedArticle(const std::optional<FeedArticle> &article)
{
    const QString age = article ? relativeTime(article->createdAt, QDateTime::currentDateTimeUtc()) : QString();
    if (article == m_article && age == m_ageText)
        return;
    m_article = article;
    m_ageText = age;
    emit articleChanged();
}

QCoro::Task<void> ArticleDetailViewModel::load(CancellationToken token)
{
    if (!m_environment || !m_kindKnown)
        co_return;
    // Each load reads through a service of its own.
    ArticlesService service(m_environment->supabase());
    const ArticleKind kind = m_kind;
    const qint64 articleID = m_articleID;
    co_await m_load.run(
        this, m_lifetime, token,
        [this, &service, kind, articleID](CancellationToken t, ScreenLoad::Ticket ticket) -> QCoro::Task<void> {
            // Chosen before the await: g++ 12 destroys a conditional's temporary twice inside one.
            auto reading = kind == ArticleKind::Album ? service.fetchAlbumArticle(articleID, t)
                                                      : service.fetchPlaylistArticle(articleID, t);
            const std::optional<FeedArticle> article = co_await m_lifetime(std::move(reading));
            if (!m_load.isCurrent(ticket))
                co_return;
            setLoadedArticle(article);
            setErrorMessage(article ? std::nullopt : std::optional<QString>(QStringLiteral("記事が見つかりません。")));
        },
        [this](bool loading) { setLoading(loading); }, [this](const QString &message) { setErrorMessage(message); });
}

void ArticleDetailViewModel::startLoad()
{
    m_load.start([this](CancellationToken token) { return load(token); });
}

void ArticleDetailViewModel::cancelLoad()
{
    m_load.cancel();
}

} // namespace kestro
