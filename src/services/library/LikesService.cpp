/*
 * Reads and flips one profile's track likes in the "likes" table through the backend client.
 * likedTrackIDs reads every track_id row for the profile into a set. toggleLike awaits the session
 * first, then checks whether a like row exists, and either deletes or inserts one. A row that is
 * not a JSON object fails the whole read with a DecodeError.
 */
#include "services/library/LikesService.h"

#include "backend/BackendClient.h"
#include "backend/auth/AuthClient.h"
#include "base/Json.h"

#include <QJsonArray>
#include <QJsonObject>

namespace kestro {

namespace {

const QString kTable = QStringLiteral("likes");

// One malformed row throws, so a caller never gets a partial set or a partial existence check.
void requireObject(const QJsonValue &row)
{
    if (!row.isObject())
        throw DecodeError(QStringLiteral("a row of \"likes\" is not a JSON object"));
}

} // namespace

LikesService::LikesService(backend::BackendClient &client)
    : m_client(&client)
{
}

QCoro::Task<QSet<qint64>> LikesService::likedTrackIDs(QUuid userID, CancellationToken token) const
{
    struct Row {
        qint64 track_id = 0;
    };
    // Filtered by profile only, with no limit; a track liked in several rows still yields one id
    // in the set.
    auto reading = m_client->from(kTable).select(QStringLiteral("track_id"))
                       .eq(QStringLiteral("profile_id"), userID).execute(token);
    const QJsonArray rows = co_await std::move(reading);
    QSet<qint64> ids;
    for (const QJsonValue &value : rows) {
        requireObject(value);
        const Row row{json::required<qint64>(value.toObject(), QStringLiteral("track_id"))};
        ids.insert(row.track_id);
    }
    co_return ids;
}

QCoro::Task<bool> LikesService::toggleLike(qint64 trackID, QUuid userID, CancellationToken token) const
{
    struct Existing {
        qint64 id = 0;
    };
    struct Insert {
        QUuid profile_id;
        qint64 track_id = 0;

        QJsonObject toJson() const
        {
            QJsonObject object;
            json::put(object, QStringLiteral("profile_id"), profile_id);
            json::put(object, QStringLiteral("track_id"), track_id);
            return object;
        }
    };

    backend::BackendClient *client = m_client;
    // Only that a session is held matters; the row is keyed by the caller's profile id.
    auto checking = client->auth().session(token);
    co_await std::move(checking);

    // limit(1) is enough, because only whether any row exists decides the branch.
    auto reading = client->from(kTable).select(QStringLiteral("id")).eq(QStringLiteral("profile_id"), userID)
                       .eq(QStringLiteral("track_id"), trackID).limit(1).execute(token);
    const QJsonArray rows = co_await std::move(reading);
    QList<Existing> existing;
    for (const QJsonValue &value : rows) {
        requireObject(value);
        existing.append(Existing{json::required<qint64>(value.toObject(), QStringLiteral("id"))});
    }

    if (!existing.isEmpty()) {
        // The delete has no limit, so every row for this profile and track is removed before false
        // is answered.
        auto removing = client->from(kTable).deleteRows().eq(QStringLiteral("profile_id"), userID)
                            .eq(QStringLiteral("track_id"), trackID).execute(token);
        co_await std::move(removing);
        co_return false;
    }
    // No row existed, so one is inserted and true is answered.
    auto inserting = client->from(kTable).insert(Insert{userID, trackID}.toJson()).execute(token);
    co_await std::move(inserting);
    co_return true;
}

} // namespace kestro
