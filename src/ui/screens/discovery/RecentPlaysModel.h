#pragma once

#include "models/AmChartEntry.h"
#include "models/Track.h"
#include "services/applemusic/RecentHistoryItem.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestro {

// The rows of the home screen's recent plays: the first 8 plays of the history, newest first; with
// no history, what the player holds instead (its own track, else its Apple Music song as a chart
// row); else nothing, and the page shows its notice. Roles: itemId (text), isKestro (Boolean),
// track (Track, for own tracks), song (AppleMusicSong, for Apple Music songs), ratingAvg (real,
// 0 without a rating) and isAvailable (Boolean). The home view model fills it from its history
// and the player.
class RecentPlaysModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home view model's recent plays.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { ItemIdRole = Qt::UserRole + 1, IsKestroRole, TrackRole, SongRole, RatingAvgRole, IsAvailableRole };

    static constexpr int shownPlays = 8;

    // One shown row: an own track, or an Apple Music song as a chart row.
    struct Row {
        QString id;
        std::optional<Track> track;
        AmChartEntry entry;

        bool operator==(const Row &) const = default;
    };

    explicit RecentPlaysModel(QObject *parent = nullptr);

    void setHistory(const QList<RecentHistoryItem> &history);
    void setCurrentTrack(const std::optional<Track> &track);
    void setAmNowPlaying(const std::optional<AmNowPlaying> &nowPlaying);
    const QList<Row> &rows() const { return m_rows; }
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    void rebuild();

    QList<RecentHistoryItem> m_history;
    std::optional<Track> m_currentTrack;
    std::optional<AmNowPlaying> m_amNowPlaying;
    QList<Row> m_rows;
};

} // namespace kestro
