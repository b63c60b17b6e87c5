#pragma once

#include "services/reviews/ReviewModels.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace kestro {

// A track page's reviews in the order they were fetched (newest first). Roles: reviewId,
// authorName, stars (the rating limited to 0…5), body, createdAtLabel.
class ReviewListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the track page's view model.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { ReviewIdRole = Qt::UserRole + 1, AuthorNameRole, StarsRole, BodyRole, CreatedAtLabelRole };

    explicit ReviewListModel(QObject *parent = nullptr);

    const QList<Review> &reviews() const { return m_reviews; }
    int count() const { return int(m_reviews.size()); }
    // Replaces the list; an equal list changes nothing. Returns whether it changed.
    bool setReviews(const QList<Review> &reviews);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<Review> m_reviews;
};

} // namespace kestro
