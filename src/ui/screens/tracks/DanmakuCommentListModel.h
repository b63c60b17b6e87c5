#pragma once

#include "services/danmaku/DanmakuComment.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace kestro {

// A page's comments in the order the page keeps them (by time stamp): the comment list reads its
// rows, the overlay reads the whole list (a comment's row is its lane), the density seek bar
// reads the times.
class DanmakuCommentListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the page's view model.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The `atSeconds` of every comment, in list order.
    Q_PROPERTY(QList<double> atSeconds READ atSeconds NOTIFY commentsChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, TrackIdRole, BodyRole, AtSecondsRole, AuthorNameRole };

    explicit DanmakuCommentListModel(QObject *parent = nullptr);

    const QList<DanmakuComment> &comments() const { return m_comments; }
    int count() const { return int(m_comments.size()); }
    QList<double> atSeconds() const;

    // Replaces the list; an equal list changes nothing and notifies no one. Returns whether it
    // changed.
    bool setComments(const QList<DanmakuComment> &comments);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    // After every change of the list, once the rows are updated.
    void commentsChanged();
    void countChanged();

private:
    QList<DanmakuComment> m_comments;
};

} // namespace kestro
