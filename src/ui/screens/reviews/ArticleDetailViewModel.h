#pragma once

#include "ScreenViewModel.h"

#include "services/reviews/ArticlesService.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestro {

// The article page: one album or playlist article read by kind and id. An article on screen stays
// through a failed or cancelled reload; an id without an article ends in the error state
// "記事が見つかりません。". Another kind or id starts the page over and, while the page is on
// display, loads it. A change of the signed-in profile empties the page and reads the article
// again for the account signed in now. Properties notify only when their values change. Main
// thread only.
class ArticleDetailViewModel : public kestro::ScreenViewModel {
    Q_OBJECT
    QML_ELEMENT
    // "album" or "playlist"; any other text reads nothing.
    Q_PROPERTY(QString kind READ kindText WRITE setKindText NOTIFY keyChanged)
    // The article's id as QML numbers hold it (exact up to 2^53).
    Q_PROPERTY(double articleId READ articleIDValue WRITE setArticleIDValue NOTIFY keyChanged)
    Q_PROPERTY(bool hasArticle READ hasArticle NOTIFY articleChanged)
    Q_PROPERTY(QString kindLabel READ kindLabel NOTIFY keyChanged)
    Q_PROPERTY(QString title READ title NOTIFY articleChanged)
    Q_PROPERTY(QString art READ art NOTIFY articleChanged)
    Q_PROPERTY(QString authorColor READ authorColor NOTIFY articleChanged)
    Q_PROPERTY(QString authorInitial READ authorInitialText NOTIFY articleChanged)
    Q_PROPERTY(QString authorName READ authorName NOTIFY articleChanged)
    Q_PROPERTY(int stars READ stars NOTIFY articleChanged)
    // The article's age, worked out when the article arrives.
    Q_PROPERTY(QString ageText READ ageText NOTIFY articleChanged)
    // The whole text, or "（本文なし）".
    Q_PROPERTY(QString bodyText READ bodyText NOTIFY articleChanged)
    // "アルバムページを見る →" or "プレイリストページを見る →".
    Q_PROPERTY(QString linkText READ linkText NOTIFY keyChanged)
    // What the artwork and the link open: the album (an album article's album id, else -1) or the
    // playlist (a playlist article's playlist id, else empty).
    Q_PROPERTY(double albumId READ albumIDValue NOTIFY articleChanged)
    Q_PROPERTY(QString playlistId READ playlistID NOTIFY articleChanged)

public:
    explicit ArticleDetailViewModel(QObject *parent = nullptr);
    ~ArticleDetailViewModel() override;

    bool hasArticle() const { return m_article.has_value(); }

signals:
    void keyChanged();
    void articleChanged();

protected:
    // Reads the article; nothing without a known kind.
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    bool isEmpty() const override { return !m_article; }
    bool canLoad() const override { return ScreenViewModel::canLoad() && m_kindKnown; }
    void profileChanged() override;

private:
    // Another article cancels a running load and empties the page (back to loading); on display
    // the page loads it at once.
    void setArticle(ArticleKind kind, qint64 articleID);
    QString kindText() const { return m_kindKnown ? rawValue(m_kind) : QString(); }
    void setKindText(const QString &text);
    double articleIDValue() const { return double(m_articleID); }
    void setArticleIDValue(double articleID) { setArticle(m_kind, qint64(articleID)); }
    QString kindLabel() const;
    QString title() const;
    QString art() const;
    QString authorColor() const { return m_article ? m_article->authorColor : QString(); }
    QString authorInitialText() const;
    QString authorName() const;
    int stars() const;
    QString ageText() const { return m_ageText; }
    QString bodyText() const;
    QString linkText() const;
    double albumIDValue() const;
    QString playlistID() const;
    void setLoadedArticle(const std::optional<FeedArticle> &article);
    // Empties the page for the kind and id set now, and loads them on display.
    void showAnother();

    ArticleKind m_kind = ArticleKind::Album;
    bool m_kindKnown = false;
    qint64 m_articleID = 0;
    std::optional<FeedArticle> m_article;
    QString m_ageText;
};

} // namespace kestro
