#include "ArticleDetailViewModel.h"

#include "ReviewsScreenText.h"

#include "base/ErrorHelpers.h"
#include "base/Notifying.h"
#include "environment/AppEnvironment.h"
#include "services/reviews/ReviewDates.h"

namespace kestro {

ArticleDetailViewModel::ArticleDetailViewModel(QObject *parent)
    : ScreenViewModel(parent)
{
    // The article and what it tells of its album or playlist are what the account signed in may
    // read: the page reads them again at each change.
    setReloadsOnProfileChange(true);
}

ArticleDetailViewModel::~ArticleDetailViewModel() = default;

void ArticleDetailViewModel::setArticle(ArticleKind kind, qint64 articleID)
{
    if (m_kindKnown && kind == m_kind && articleID == m_articleID)
        return;
    m_kind = kind;
    m_kindKnown = true;
    m_articleID = articleID;
    showAnother();
}

void ArticleDetailViewModel::setKindText(const QString &text)
{
    if (const std::optional<ArticleKind> kind = articleKindFromRawValue(text)) {
        setArticle(*kind, m_articleID);
    } else if (m_kindKnown) {
        m_kindKnown = false;
        showAnother();
    }
}

void ArticleDetailViewModel::profileChanged()
{
    // Read for the profile before: a private album's or playlist's title and cover come with the
    // article only to its owner, and nothing here says whether they are private, so the article
    // goes at once, also from a page in the history.
    setLoadedArticle(std::nullopt);
}

void ArticleDetailViewModel::showAnother()
{
    setLoadedArticle(std::nullopt);
    startOver();
    emit keyChanged();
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

void ArticleDetailViewModel::setLoadedArticle(const std::optional<FeedArticle> &article)
{
    const QString age = article ? relativeTime(article->createdAt, QDateTime::currentDateTimeUtc()) : QString();
    if (article == m_article && age == m_ageText)
        return;
    m_article = article;
    m_ageText = age;
    emit articleChanged();
    contentChanged();
}

QCoro::Task<void> ArticleDetailViewModel::loadBody(CancellationToken token, Ticket ticket)
{
    ArticlesService *service = &environment()->articlesService();
    // Chosen before the await: g++ 12 destroys a conditional's temporary twice inside one.
    auto reading = m_kind == ArticleKind::Album ? service->fetchAlbumArticle(m_articleID, token)
                                                : service->fetchPlaylistArticle(m_articleID, token);
    const std::optional<FeedArticle> article = co_await current(ticket, std::move(reading));
    setLoadedArticle(article);
    if (!article)
        setErrorMessage(QStringLiteral("記事が見つかりません。"));
}

} // namespace kestro
