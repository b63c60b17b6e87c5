#pragma once

#include "models/AmTrackCacheRow.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace kestro {

namespace backend {
class BackendClient;
}

// The application's one access point to the backend's shared Apple Music track cache
// ("am_track_cache"). The table is written only by the backend's "cache-am-track" function,
// which this service asks to cache a song and which answers with the song's row. Keeps nothing
// in memory; every read goes to the backend.
class AppleMusicCacheService {
public:
    explicit AppleMusicCacheService(backend::BackendClient &client);

    backend::BackendClient &client() const { return *m_client; }

    // Writes "am_connected" of the signed-in user's profile. Signed out or failing: nothing.
    QCoro::Task<void> setAmConnected(bool connected) const;
    // The song's row through "cache-am-track"; none for a blank id (no request) or a reply
    // carrying "error". Throws the backend client's error when the call or its decoding fails.
    QCoro::Task<std::optional<AmTrackCacheRow>> fetchTrack(QString catalogId, QString storefront, bool force) const;
    // Warms the cache for the song (storefront "jp", not forced) in the background; returns at
    // once and drops the outcome.
    void prefetchTrack(QString catalogId) const;
    // The first stored row of exactly this id (not trimmed).
    QCoro::Task<std::optional<AmTrackCacheRow>> cachedRow(QString catalogId) const;
    // Rows of the ids (trimmed, blanks dropped, each once) read in one query; ids the table lacks
    // are then cached one at a time through "cache-am-track" and kept under the requested id.
    // A failed backfill call fails the whole read.
    QCoro::Task<QHash<QString, AmTrackCacheRow>> cachedRows(QList<QString> catalogIds, QString storefront) const;

private:
    backend::BackendClient *m_client;
};

} // namespace kestro
