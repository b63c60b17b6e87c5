#pragma once

#include "base/Cancellation.h"

#include <QCoroTask>
#include <QSet>
#include <QUuid>

namespace kestro {

namespace backend {
class BackendClient;
}

// The only code that touches "likes": which own tracks a user likes, and flipping one like.
// The user id is the profile id the caller passes, never read from the session. Keeps no state;
// the client must outlive every operation.
class LikesService {
public:
    explicit LikesService(backend::BackendClient &client);

    backend::BackendClient &client() const { return *m_client; }

    // Ids of every own track the user likes.
    QCoro::Task<QSet<qint64>> likedTrackIDs(QUuid userID, CancellationToken token = {}) const;
    // Flips the like as the table holds it now and answers the new state: true when a like was
    // added, false when it was removed (every row of it). Throws the client's error when no
    // session is held, before any request to the table.
    QCoro::Task<bool> toggleLike(qint64 trackID, QUuid userID, CancellationToken token = {}) const;

private:
    backend::BackendClient *m_client;
};

} // namespace kestro
