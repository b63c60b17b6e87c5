#pragma once

#include "base/Cancellation.h"
#include "base/Errors.h"
#include "models/Track.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestro {

namespace backend {
class BackendClient;
}

class CatalogError : public UserFacingError {
public:
    // "楽曲が見つかりません": no row came back (missing, hidden, or a change that matched nothing).
    static CatalogError notFound();

private:
    CatalogError(const char *caseName, const char *message);
};

enum class TrackSort {
    Newest,    // by "created_at", newest first
    Popular,   // by "play_count", highest first; only the trending selection is returned
};

// Reads and changes the service's own tracks (table "tracks"). Every read leaves out hidden rows
// and maps rows to Track; no caller sees a row. Keeps no state of its own, so any number of
// operations may run at once. The client must outlive every operation.
class CatalogService {
public:
    explicit CatalogService(backend::BackendClient &client);

    backend::BackendClient &client() const { return *m_client; }

    // The track, private ones included; CatalogError::notFound() when no row comes back.
    QCoro::Task<Track> fetchTrack(qint64 id, CancellationToken token = {}) const;
    // Public tracks, newest first or (Popular) the trending part of the most played.
    QCoro::Task<QList<Track>> fetchTracks(TrackSort sort, qint64 limit, CancellationToken token = {}) const;
    // Public tracks of any of these creators, newest first. No request for an empty list;
    // duplicate ids are sent once.
    QCoro::Task<QList<Track>> fetchTracks(QList<QUuid> creatorIDs, qint64 limit, CancellationToken token = {}) const;
    // All of one creator's tracks that are not hidden, private ones included (the studio's list).
    QCoro::Task<QList<Track>> fetchTracks(QUuid creatorID, CancellationToken token = {}) const;
    // Public tracks whose title or genre contains the text ("%" and "_" act as wildcards), most
    // played first. Commas count as spaces; a blank text makes no request.
    QCoro::Task<QList<Track>> search(QString query, qint64 limit, CancellationToken token = {}) const;
    // The most played public tracks other than `excluding`.
    QCoro::Task<QList<Track>> relatedTracks(qint64 excluding, qint64 limit, CancellationToken token = {}) const;

    // The changes below throw CatalogError::notFound() when no row was changed (a missing track,
    // or one the user may not change), so a refused change never looks saved.
    QCoro::Task<void> setPublic(qint64 trackID, bool isPublic, CancellationToken token = {}) const;
    // An absent description clears the stored one (sent as null), so an emptied field saves.
    QCoro::Task<void> updateTrack(qint64 id, QString title, QString genre, std::optional<QString> description,
                                  bool isPublic, CancellationToken token = {}) const;
    QCoro::Task<void> deleteTrack(qint64 id, CancellationToken token = {}) const;

    // The popular list keeps the first 40 % (at least the top one) plus ties with the last of
    // them, each marked trending; one or two tracks are all trending. `tracks` is ordered by
    // play count, highest first.
    static QList<Track> trendingSelection(QList<Track> tracks);

private:
    backend::BackendClient *m_client;
};

} // namespace kestro
