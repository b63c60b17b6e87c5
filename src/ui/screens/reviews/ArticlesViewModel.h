#pragma once

#include "ScreenViewModel.h"

#include "services/reviews/ArticlesService.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestro {

class RowListModel;

// The articles screen: the newest public album and playlist articles. Articles already loaded
// stay through a failed or cancelled reload; a cancelled load writes no message. A change of the
// signed-in profile reads them anew. Main thread only.
class ArticlesViewModel : public kestro::ScreenViewModel {
    Q_OBJECT
    QML_ELEMENT
    // One row per article, newest first: uniqueKey, kind ("album" or "playlist"), articleId,
    // kindLabel, title, art, authorColor, authorInitial, authorName, stars (0…5), ageText
    // ("・ 3時間前", worked out when the rows are made), excerpt.
    Q_PROPERTY(kestro::RowListModel *articles READ articlesModel CONSTANT)
    Q_MOC_INCLUDE("RowListModel.h")

public:
    // The most articles the screen shows; there is no paging.
    static constexpr qint64 limit = 40;
    // The characters of an article's text a card shows.
    static constexpr int excerptLength = 100;

    explicit ArticlesViewModel(QObject *parent = nullptr);
    ~ArticlesViewModel() override;

    RowListModel *articlesModel() const { return m_rows.get(); }

protected:
    QCoro::Task<void> loadBody(CancellationToken token, Ticket ticket) override;
    bool isEmpty() const override;
    void profileChanged() override;

private:
    void setArticles(const QList<FeedArticle> &articles);

    std::unique_ptr<RowListModel> m_rows;
};

} // namespace kestro
