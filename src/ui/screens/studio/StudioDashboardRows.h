#pragma once

#include "models/Playlist.h"
#include "models/Track.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kestro {

// The studio dashboard below its header, as one list that a ListView builds lazily: the tracks
// section (a header, then a row per track or the empty box), the albums section, the playlists
// section (header, rows or empty box) and the articles section. Each row's `key` names it
// ("track:12", "playlist:pl-1", "tracksHeader", …), so a change keeps the delegates of the rows
// it did not touch.
//
// Roles: kind (one of the kinds below), key, firstInSection (the first row under a header),
// itemId (the track's id as a number or the playlist's id as text; null on other rows), art,
// title, subtitle, ratingAvg (tracks only; null otherwise), isPublic.
class StudioDashboardRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the studio's view model.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        FirstInSectionRole,
        ItemIdRole,
        ArtRole,
        TitleRole,
        SubtitleRole,
        RatingAvgRole,
        IsPublicRole,
    };

    struct Row {
        QString kind;
        QString key;
        bool firstInSection = false;
        QVariant itemId;
        QString art;
        QString title;
        QString subtitle;
        QVariant ratingAvg;
        bool isPublic = false;

        bool operator==(const Row &) const = default;
    };

    explicit StudioDashboardRows(QObject *parent = nullptr);

    // The rows for these lists, in the dashboard's order.
    static QList<Row> rowsFor(const QList<Track> &tracks, const QList<Playlist> &playlists);
    // "Synthwave · 2024.05.01 · 1.2K 回再生": the genre always (also when empty), the creation
    // date when there is one, the play count.
    static QString trackSubtitle(const Track &track);

    int count() const { return int(m_rows.size()); }
    const QList<Row> &rows() const { return m_rows; }
    // Replaces the rows. Rows kept at both ends stay (their changed values are reported); only
    // the differing middle is removed and inserted.
    void setRows(const QList<Row> &rows);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    void replaceValues(int first, const QList<Row> &rows);

    QList<Row> m_rows;
};

} // namespace kestro
