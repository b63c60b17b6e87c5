#pragma once

#include "services/upload/UploadForm.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqml.h>

namespace kestro {

// The album's entries as the album form lists them, in album order. Roles: entryId (text),
// isFile (Boolean), title, tags (texts), primaryTag (the first tag, or ""), durationSeconds,
// displayName (the picked file's name; "" for a library track), art (a library track's art;
// "" for a file) and trackID (a library track's id; 0 for a file).
class AlbumTrackListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The upload form's album entries.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        IsFileRole,
        TitleRole,
        TagsRole,
        PrimaryTagRole,
        DurationSecondsRole,
        DisplayNameRole,
        ArtRole,
        TrackIDRole,
    };

    explicit AlbumTrackListModel(QObject *parent = nullptr);

    const QList<AlbumTrackEntry> &entries() const { return m_entries; }
    // Tells views only what changed: rows added at the end, one row removed, or rows edited in
    // place; any other change resets the list.
    void setEntries(const QList<AlbumTrackEntry> &entries);
    int count() const { return int(m_entries.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<AlbumTrackEntry> m_entries;
};

} // namespace kestro
