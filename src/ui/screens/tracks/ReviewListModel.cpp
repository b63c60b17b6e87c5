/*
 * Presents a list of reviews to views as a flat list model with five named roles. setReviews
 * replaces the whole list through a model reset, skips an equal list, and emits countChanged only
 * when the number of rows differs.
 */
#include "ReviewListModel.h"

#include <algorithm>

namespace kestro {

ReviewListModel::ReviewListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

bool ReviewListModel::setReviews(const QList<Review> &reviews)
{
    if (reviews == m_reviews)
        return false;
    // The size is taken before the reset, so replacing 3 reviews with 3 others resets the rows
    // without emitting countChanged.
    const int oldCount = count();
    beginResetModel();
    m_reviews = reviews;
    endResetModel();
    if (count() != oldCount)
        emit countChanged();
    return true;
}

int ReviewListModel::rowCount(const QModelIndex &parent) const
{
    // The model is flat, so only the invalid root has rows.
    return parent.isValid() ? 0 : count();
}

QVariant ReviewListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Review &review = m_reviews.at(index.row());
    switch (role) {
    case ReviewIdRole:
        return review.id;
    case AuthorNameRole:
        return review.authorName;
    case StarsRole:
        // A stored rating of 7 shows as 5 stars, and a rating of -1 shows as 0.
        return std::clamp(review.rating, 0, 5);
    case BodyRole:
        return review.body;
    case CreatedAtLabelRole:
        return review.createdAtLabel;
    default:
        return {};
    }
}

QHash<int, QByteArray> ReviewListModel::roleNames() const
{
    return {{ReviewIdRole, "reviewId"},
            {AuthorNameRole, "authorName"},
            {StarsRole, "stars"},
            {BodyRole, "body"},
            {CreatedAtLabelRole, "createdAtLabel"}};
}

} // namespace kestro
