/*
 * Reads and writes the "follows" table and the creator columns of "profiles" through the backend
 * client's query builder. Each query is started, its row array awaited, and each row decoded
 * through a small struct before being mapped to CreatorProfile. A row that is not an object, or
 * that lacks a required key, throws, and the whole list fails with it. toggleFollow and
 * isFollowing share one existence check: a select of the id of at most one row that matches both
 * ids. The service holds only the client pointer.
 */
#include "services/library/FollowsService.h"

#include "backend/BackendClient.h"
#include "backend/rest/Query.h"
#include "base/Json.h"
#include "services/catalog/TextSearch.h"

#include <QJsonArray>
#include <QJsonObject>

namespace kestro {

using backend::Desc;
using backend::Nulls;
using backend::Query;

namespace {

const QString kFollows = QStringLiteral("follows");
const QString kProfiles = QStringLiteral("profiles");
// Exactly the columns ProfileDTO reads; listCreators and searchCreators select these and nothing
// more.
const QString kProfileColumns =
    QStringLiteral("id, display_name, handle, bio, follower_count, is_creator, avatar_gradient");

// An array, null or number row throws DecodeError; the table name only labels the message.
QJsonObject objectOf(const QJsonValue &row, const QString &table)
{
    if (!row.isObject())
        throw DecodeError(QStringLiteral("a row of \"%1\" is not a JSON object").arg(table));
    return row.toObject();
}

// A row of "profiles"; keys beyond these are ignored.
struct ProfileDTO {
    QUuid id;
    std::optional<QString> display_name;
    std::optional<QString> handle;
    std::optional<QString> bio;
    std::optional<qint64> follower_count;
    std::optional<bool> is_creator;
    std::optional<QString> avatar_gradient;

    // Only id goes through json::required; every other column is read with json::optional and
    // stays empty when it yields nothing.
    static ProfileDTO fromJson(const QJsonObject &row)
    {
        using json::optional;
        ProfileDTO dto;
        dto.id = json::required<QUuid>(row, QStringLiteral("id"));
        dto.display_name = optional<QString>(row, QStringLiteral("display_name"));
        dto.handle = optional<QString>(row, QStringLiteral("handle"));
        dto.bio = optional<QString>(row, QStringLiteral("bio"));
        dto.follower_count = optional<qint64>(row, QStringLiteral("follower_count"));
        dto.is_creator = optional<bool>(row, QStringLiteral("is_creator"));
        dto.avatar_gradient = optional<QString>(row, QStringLiteral("avatar_gradient"));
        return dto;
    }

    // Only an absent name falls back: an empty display name stays empty.
    CreatorProfile toCreator() const
    {
        CreatorProfile creator;
        creator.id = id;
        // When both display_name and handle are absent, the fixed fallback text becomes the
        // display name, while handle itself becomes an empty string.
        creator.displayName = display_name ? *display_name : handle ? *handle : QStringLiteral("不明");
        creator.handle = handle.value_or(QString());
        creator.bio = bio;
        // A missing count reads as 0 and a missing is_creator as false; bio and avatar_gradient
        // stay optional for CreatorProfile to carry.
        creator.followerCount = follower_count.value_or(0);
        creator.isCreator = is_creator.value_or(false);
        creator.avatarGradient = avatar_gradient;
        return creator;
    }
};

// Only the id of a matching follows row is decoded; the toggle and the check only test whether any
// row came back.
struct Existing {
    qint64 id = 0;

    static Existing fromJson(const QJsonObject &row) { return Existing{json::required<qint64>(row, QStringLiteral("id"))}; }
};

// The body of a new follows row: only the two ids are sent.
struct Insert {
    QUuid follower_id;
    QUuid creator_id;

    QJsonObject toJson() const
    {
        QJsonObject object;
        json::put(object, QStringLiteral("follower_id"), follower_id);
        json::put(object, QStringLiteral("creator_id"), creator_id);
        return object;
    }
};

// Rows are mapped in the order the query returned them, so the query's ordering is the list's
// ordering.
QCoro::Task<QList<CreatorProfile>> readProfiles(Query query, CancellationToken token)
{
    auto pending = query.execute(token);
    const QJsonArray rows = co_await std::move(pending);
    QList<CreatorProfile> creators;
    for (const QJsonValue &row : rows)
        creators.append(ProfileDTO::fromJson(objectOf(row, kProfiles)).toCreator());
    co_return creators;
}

// Follows rows with the profile embedded under `key`; rows without one are left out.
QCoro::Task<QList<CreatorProfile>> readEmbeddedProfiles(Query query, QString key, CancellationToken token)
{
    auto pending = query.execute(token);
    const QJsonArray rows = co_await std::move(pending);
    QList<CreatorProfile> creators;
    for (const QJsonValue &row : rows) {
        // A follows row must still be an object, but one whose embedded profile under `key` is
        // absent is skipped instead of failing the list.
        if (const auto profile = json::optional<QJsonObject>(objectOf(row, kFollows), key))
            creators.append(ProfileDTO::fromJson(*profile).toCreator());
    }
    co_return creators;
}

QCoro::Task<QList<Existing>> readExisting(Query query, CancellationToken token)
{
    auto pending = query.execute(token);
    const QJsonArray rows = co_await std::move(pending);
    QList<Existing> existing;
    for (const QJsonValue &row : rows)
        existing.append(Existing::fromJson(objectOf(row, kFollows)));
    co_return existing;
}

// An empty task that is already finished, so searchCreators can return its usual task type without
// making a request.
QCoro::Task<QList<CreatorProfile>> noCreators()
{
    co_return QList<CreatorProfile>();
}

} // namespace

// Both texts are UTF-8 literals, converted here; "FollowsError" becomes the type name beside the
// case name.
FollowsError::FollowsError(const char *caseName, const char *message)
    : UserFacingError(QStringLiteral("FollowsError"), QString::fromUtf8(caseName), QString::fromUtf8(message))
{
}

FollowsError FollowsError::cannotFollowSelf()
{
    return FollowsError("cannotFollowSelf", "自分自身はフォローできません");
}

FollowsService::FollowsService(backend::BackendClient &client)
    : m_client(&client)
{
}

// Each row must carry a decodable creator_id or the whole read throws; duplicate rows collapse in
// the set.
QCoro::Task<QSet<QUuid>> FollowsService::followedCreatorIDs(QUuid followerID, CancellationToken token) const
{
    auto reading = m_client->from(kFollows).select(QStringLiteral("creator_id"))
                       .eq(QStringLiteral("follower_id"), followerID).execute(token);
    const QJsonArray rows = co_await std::move(reading);
    QSet<QUuid> ids;
    for (const QJsonValue &row : rows)
        ids.insert(json::required<QUuid>(objectOf(row, kFollows), QStringLiteral("creator_id")));
    co_return ids;
}

QCoro::Task<bool> FollowsService::toggleFollow(QUuid followerID, QUuid creatorID, CancellationToken token) const
{
    // Checked before any request, so equal ids never reach the backend.
    if (followerID == creatorID)
        throw FollowsError::cannotFollowSelf();
    // Copied into a local before the first suspension; the delete or insert after the await goes
    // through this copy.
    backend::BackendClient *client = m_client;
    auto checking = readExisting(client->from(kFollows).select(QStringLiteral("id"))
                                     .eq(QStringLiteral("follower_id"), followerID)
                                     .eq(QStringLiteral("creator_id"), creatorID).limit(1),
                                 token);
    const QList<Existing> existing = co_await std::move(checking);
    // A matching row means the follower follows now: every row for the pair is deleted and the
    // answer is false. No row means a new row is inserted and the answer is true. A failure in
    // either step throws instead of answering.
    if (!existing.isEmpty()) {
        auto removing = client->from(kFollows).deleteRows().eq(QStringLiteral("follower_id"), followerID)
                            .eq(QStringLiteral("creator_id"), creatorID).execute(token);
        co_await std::move(removing);
        co_return false;
    }
    auto inserting = client->from(kFollows).insert(Insert{followerID, creatorID}.toJson()).execute(token);
    co_await std::move(inserting);
    co_return true;
}

// The same existence check as toggleFollow, without a write.
QCoro::Task<bool> FollowsService::isFollowing(QUuid followerID, QUuid creatorID, CancellationToken token) const
{
    auto checking = readExisting(m_client->from(kFollows).select(QStringLiteral("id"))
                                     .eq(QStringLiteral("follower_id"), followerID)
                                     .eq(QStringLiteral("creator_id"), creatorID).limit(1),
                                 token);
    const QList<Existing> existing = co_await std::move(checking);
    co_return !existing.isEmpty();
}

QCoro::Task<QList<CreatorProfile>> FollowsService::listCreators(qint64 limit, CancellationToken token) const
{
    // Nulls::Last puts creators without a follower_count after every counted one; `limit` caps the
    // rows returned.
    Query query = m_client->from(kProfiles).select(kProfileColumns).eq(QStringLiteral("is_creator"), true)
                      .order(QStringLiteral("follower_count"), Desc, Nulls::Last).limit(limit);
    return readProfiles(std::move(query), std::move(token));
}

QCoro::Task<QList<CreatorProfile>> FollowsService::searchCreators(QString text, qint64 limit,
                                                                 CancellationToken token) const
{
    // When anyColumnContains yields nothing, no request is made and the answer is an empty list.
    const auto matches = anyColumnContains(text, {QStringLiteral("display_name"), QStringLiteral("handle")});
    if (!matches)
        return noCreators();
    // The or-filter is combined with is_creator, so a non-creator whose handle matches is still
    // left out.
    Query query = m_client->from(kProfiles).select(kProfileColumns).eq(QStringLiteral("is_creator"), true)
                      .or_(*matches)
                      .order(QStringLiteral("follower_count"), Desc, Nulls::Last).limit(limit);
    return readProfiles(std::move(query), std::move(token));
}

QCoro::Task<QList<CreatorProfile>> FollowsService::following(QUuid followerID, CancellationToken token) const
{
    // The profile row that creator_id points to, through the named foreign key, is embedded under
    // the key "creator"; ordering by the follow's created_at, newest first, puts the most recent
    // follow at the top.
    Query query = m_client->from(kFollows).select(QStringLiteral("creator:profiles!follows_creator_id_fkey(*)"))
                      .eq(QStringLiteral("follower_id"), followerID)
                      .order(QStringLiteral("created_at"), Desc, Nulls::Last);
    return readEmbeddedProfiles(std::move(query), QStringLiteral("creator"), std::move(token));
}

QCoro::Task<QList<CreatorProfile>> FollowsService::followers(QUuid creatorID, CancellationToken token) const
{
    // The mirror of following(): the follower_id side is embedded under "follower" and filtered by
    // creator_id.
    Query query = m_client->from(kFollows).select(QStringLiteral("follower:profiles!follows_follower_id_fkey(*)"))
                      .eq(QStringLiteral("creator_id"), creatorID)
                      .order(QStringLiteral("created_at"), Desc, Nulls::Last);
    return readEmbeddedProfiles(std::move(query), QStringLiteral("follower"), std::move(token));
}

} // namespace kestro
