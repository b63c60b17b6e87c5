#pragma once

#include "base/Cancellation.h"
#include "base/Errors.h"
#include "models/CreatorProfile.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

namespace kestro {

namespace backend {
class BackendClient;
}

class FollowsError : public UserFacingError {
public:
    // "自分自身はフォローできません"
    static FollowsError cannotFollowSelf();

private:
    FollowsError(const char *caseName, const char *message);
};

// Everything done with "follows" and the creator columns of "profiles". Ids are profile ids.
// Every list maps profile rows to CreatorProfile the same way; one bad row fails the list.
// Keeps no state; the client must outlive every operation.
class FollowsService {
public:
    explicit FollowsService(backend::BackendClient &client);

    backend::BackendClient &client() const { return *m_client; }

    QCoro::Task<QSet<QUuid>> followedCreatorIDs(QUuid followerID, CancellationToken token = {}) const;
    // Follows or unfollows as the table holds it now; true when the follower now follows.
    // FollowsError::cannotFollowSelf() for equal ids, without a request.
    QCoro::Task<bool> toggleFollow(QUuid followerID, QUuid creatorID, CancellationToken token = {}) const;
    QCoro::Task<bool> isFollowing(QUuid followerID, QUuid creatorID, CancellationToken token = {}) const;
    // Creators, most followed first.
    QCoro::Task<QList<CreatorProfile>> listCreators(qint64 limit, CancellationToken token = {}) const;
    // Creators whose display name or handle contains the text ("%" and "_" act as wildcards);
    // commas count as blanks and a blank text makes no request.
    QCoro::Task<QList<CreatorProfile>> searchCreators(QString query, qint64 limit, CancellationToken token = {}) const;
    // The creators the user follows, newest follow first; follows without a readable profile drop out.
    QCoro::Task<QList<CreatorProfile>> following(QUuid followerID, CancellationToken token = {}) const;
    // The users who follow the creator, newest first; the same rule.
    QCoro::Task<QList<CreatorProfile>> followers(QUuid creatorID, CancellationToken token = {}) const;

private:
    backend::BackendClient *m_client;
};

} // namespace kestro
