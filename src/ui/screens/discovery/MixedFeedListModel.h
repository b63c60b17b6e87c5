#pragma once

#include "models/MixedFeedItem.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqml.h>

namespace kestro {

// A mixed feed of own tracks and Apple Music chart songs as a list the page scrolls: one row per
// item, in order. Roles: itemId (text), isKestro (Boolean), track (Track, empty for songs) and
// entry (AmChartEntry, for chart songs), song (AppleMusicSong, empty for own tracks), ratingAvg
// (real, 0 without a rating) and isAvailable (Boolean, true for own tracks).
class MixedFeedListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A view model's feed.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { ItemIdRole = Qt::UserRole + 1, IsKestroRole, TrackRole, EntryRole, SongRole, RatingAvgRole, IsAvailableRole };

    explicit MixedFeedListModel(QObject *parent = nullptr);

    const QList<MixedFeedItem> &items() const { return m_items; }
    void setItems(const QList<MixedFeedItem> &items);
    int count() const { return static_cast<int>(m_items.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<MixedFeedItem> m_items;
};

} // namespace kestro
