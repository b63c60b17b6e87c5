#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "base/ScreenLoad.h"
#include "services/reviews/ArticlesService.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestro {

class AppEnvironment;
class RowListModel;

// The articles screen: the newest public album and playlist articles with the screen's loading
// and error state. Articles already loaded stay through a failed or cancelled reload; a cancelled
// load writes no message. Properties notify only when their values change. Main thread only.
class ArticlesViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestro::AppEnvironment *environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    // One row per article, newest first: uniqueKey, kind ("album" or "playlist"), articleId,
    // kindLabel, title, art, authorColor, authorInitial, authorName, stars (0…5), ageText
    // ("・ 3時間前", worked out when the rows are made), excerpt.
    Q_PROPERTY(kestro::RowListModel *articles READ articlesModel CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_MOC_INCLUDE("app/AppEnvironment.h")
    Q_MOC_INCLUDE("RowListModel.h")

public:
    // The most articles the screen shows; there is no paging.
    static constexpr qint64 limit = 40;
    // The characters of an article's text a card shows.
    static constexpr int excerptLength = 100;

    explicit ArticlesViewModel(QObject *parent = nullptr);
    ~ArticlesViewModel() override;

    AppEnvironment *environment() const;
    // The first environment makes the screen's own articles service from its backend client.
    void setEnvironment(AppEnvironment *environment);
    RowListModel *articlesModel() const { return m_rows.get(); }
    const QList<FeedArticle> &articles() const { return m_articles; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    // Reads the newest articles. Never throws; nothing without an environment.
    QCoro::Task<void> load(CancellationToken token = {});

    // For QML: the screen loads each time it comes on display and cancels when it leaves.
    Q_INVOKABLE void startLoad();
    Q_INVOKABLE void cancelLoad();

signals:
    void environmentChanged();
    void isLoadingChanged();
    void errorMessageChanged();

private:
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    void setArticles(const QList<FeedArticle> &articles);
    void setLoading(bool loading);
    void setErrorMessage(const std::optional<QString> &message);

    QPointer<AppEnvironment> m_environment;
    std::unique_ptr<ArticlesService> m_articlesService;
    std::unique_ptr<RowListModel> m_rows;
    QList<FeedArticle> m_articles;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    ScreenLoad m_load;
    Lifetime m_lifetime;
};

} // namespace kestro
