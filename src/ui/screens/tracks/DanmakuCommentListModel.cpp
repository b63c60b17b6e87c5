/*
 * Holds a page's comments as a flat Qt list model for QML. setComments compares the new list with
 * the stored one and announces either a single inserted row or a full reset. It then emits
 * commentsChanged, and emits countChanged only when the size differs. data maps each role to one
 * comment field.
 */
#include "DanmakuCommentListModel.h"

#include <algorithm>

namespace kestro {

DanmakuCommentListModel::DanmakuCommentListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

QList<double> DanmakuCommentListModel::atSeconds() const
{
    QList<double> times;
    times.reserve(m_comments.size());
    for (const DanmakuComment &comment : m_comments)
        times.append(comment.atSeconds);
    return times;
}

bool DanmakuCommentListModel::setComments(const QList<DanmakuComment> &comments)
{
    if (comments == m_comments)
        return false;
    const int oldCount = count();
    // One comment added where the rest keep their order (a post) is an insertion; anything else
    // is a new list.
    qsizetype at = 0;
    while (at < m_comments.size() && at < comments.size() && m_comments[at] == comments[at])
        ++at;
    // For example, old [a,b,c] and new [a,x,b,c] give at = 1, and old[1..] matches new[2..], so
    // row 1 is inserted. Appending to the end gives at = old size, and std::equal over an empty
    // range is true.
    const bool inserted = comments.size() == m_comments.size() + 1
        && std::equal(m_comments.cbegin() + at, m_comments.cend(), comments.cbegin() + at + 1);
    if (inserted) {
        beginInsertRows({}, int(at), int(at));
        m_comments = comments;
        endInsertRows();
    } else {
        beginResetModel();
        m_comments = comments;
        endResetModel();
    }
    // Emitted after end…Rows/Reset, so listeners read the updated rows.
    emit commentsChanged();
    if (count() != oldCount)
        emit countChanged();
    return true;
}

int DanmakuCommentListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant DanmakuCommentListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DanmakuComment &comment = m_comments.at(index.row());
    switch (role) {
    case IdRole:
        return comment.id;
    case TrackIdRole:
        return comment.trackID;
    case BodyRole:
        return comment.body;
    case AtSecondsRole:
        return comment.atSeconds;
    case AuthorNameRole:
        return comment.authorName;
    default:
        return {};
    }
}

QHash<int, QByteArray> DanmakuCommentListModel::roleNames() const
{
    return {{IdRole, "commentId"},
            {TrackIdRole, "trackId"},
            {BodyRole, "body"},
            {AtSecondsRole, "atSeconds"},
            {AuthorNameRole, "authorName"}};
}

} // namespace kestro
