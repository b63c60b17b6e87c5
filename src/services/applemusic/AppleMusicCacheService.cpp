/*
 * Wraps the backend's Apple Music song cache: the "am_track_cache" table, the "cache-am-track"
 * function that fills it, and the profile's "am_connected" flag. fetchTrack asks the function for
 * a song, and prefetchTrack does the same in the background and ignores failures. cachedRow and
 * cachedRows read the table, and cachedRows then backfills missing ids through the function one at
 * a time. setAmConnected looks up the signed-in user and patches their profile, swallowing every
 * failure.
 */
#include "services/applemusic/AppleMusicCacheService.h"

#include "backend/BackendClient.h"
#include "backend/auth/AuthClient.h"
#include "backend/functions/FunctionsClient.h"
#include "base/Cancellation.h"
#include "base/Json.h"
#include "base/Lifetime.h"
#include "base/Log.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

namespace kestro {

using backend::Value;

namespace {

const QString kTable = QStringLiteral("am_track_cache");
const QString kFunction = QStringLiteral("cache-am-track");

// The request of "cache-am-track"; every key is always sent.
struct Body {
    QString catalogId;
    QString storefront;
    bool force = false;

    // force is sent even when false.
    QJsonObject toJson() const
    {
        QJsonObject object;
        json::put(object, QStringLiteral("catalogId"), catalogId);
        json::put(object, QStringLiteral("storefront"), storefront);
        json::put(object, QStringLiteral("force"), force);
        return object;
    }
};

// The reply of "cache-am-track". Only "error" and "track" decide anything.
struct Response {
    std::optional<bool> cached;
    std::optional<AmTrackCacheRow> track;
    std::optional<bool> unavailable;
    std::optional<QString> error;

    // A reply that is not an object throws DecodeError. "track" is decoded only when it is present
    // as an object.
    static Response fromJson(const QJsonValue &value)
    {
        if (!value.isObject())
            throw DecodeError(QStringLiteral("the cache-am-track reply is not a JSON object"));
        const QJsonObject object = value.toObject();
        Response response;
        response.cached = json::optional<bool>(object, QStringLiteral("cached"));
        if (const auto track = json::optional<QJsonObject>(object, QStringLiteral("track")))
            response.track = AmTrackCacheRow::fromJson(*track);
        response.unavailable = json::optional<bool>(object, QStringLiteral("unavailable"));
        response.error = json::optional<QString>(object, QStringLiteral("error"));
        return response;
    }
};

// The profile change.
struct Patch {
    bool am_connected = false;

    QJsonObject toJson() const
    {
        QJsonObject object;
        json::put(object, QStringLiteral("am_connected"), am_connected);
        return object;
    }
};

// The JSON content type is set explicitly on each call. Failures of the call itself propagate to
// the caller.
QCoro::Task<Response> invokeCache(backend::BackendClient *client, Body body)
{
    backend::InvokeOptions options;
    options.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    auto pending = client->functions().invokeJson(kFunction, body.toJson(), options);
    const QJsonValue reply = co_await std::move(pending);
    co_return Response::fromJson(reply);
}

// The service is taken by value, so the detached coroutine keeps its own copy of the client
// pointer rather than this. The storefront is fixed to "jp" and force is off.
QCoro::Task<void> prefetch(AppleMusicCacheService service, QString catalogId)
{
    try {
        auto pending = service.fetchTrack(std::move(catalogId), QStringLiteral("jp"), false);
        co_await std::move(pending);
    } catch (...) {
        // A warm-up only; whoever needs the row asks again.
        log::dropped(log::appleMusic(), "warming up the track cache");
    }
}

} // namespace

AppleMusicCacheService::AppleMusicCacheService(backend::BackendClient &client)
    : m_client(&client)
{
}

// Two steps, each failing quietly: without a session nothing is written, and a failed profile
// update is only logged. No cancellation token is passed to either request.
QCoro::Task<void> AppleMusicCacheService::setAmConnected(bool connected) const
{
    backend::BackendClient *client = m_client;
    QString userId;
    try {
        auto pending = client->auth().session();
        const backend::Session session = co_await std::move(pending);
        userId = session.user.id;
    } catch (...) {
        // Signed out: there is no profile to flag.
        log::dropped(log::appleMusic(), "reading the session for the connection flag");
        co_return;
    }
    try {
        auto pending = client->from(QStringLiteral("profiles"))
                           .update(Patch{connected}.toJson())
                           .eq(QStringLiteral("user_id"), userId)
                           .select()
                           .execute();
        co_await std::move(pending);
    } catch (...) {
        // The flag only mirrors the connection for other clients; it is set again on the next change.
        log::dropped(log::appleMusic(), "writing the profile's connection flag");
    }
}

QCoro::Task<std::optional<AmTrackCacheRow>> AppleMusicCacheService::fetchTrack(QString catalogId, QString storefront,
                                                                              bool force) const
{
    // Surrounding whitespace is dropped; an id that is empty after trimming gives nullopt without
    // any request.
    const QString id = catalogId.trimmed();
    if (id.isEmpty())
        co_return std::nullopt;
    auto pending = invokeCache(m_client, Body{id, storefront, force});
    const Response response = co_await std::move(pending);
    // A reply with "error" gives nullopt even when it also carries a track. Without "error", the
    // result is whatever "track" held, possibly nothing.
    if (response.error)
        co_return std::nullopt;
    co_return response.track;
}

void AppleMusicCacheService::prefetchTrack(QString catalogId) const
{
    detach(prefetch(*this, std::move(catalogId)));
}

QCoro::Task<std::optional<AmTrackCacheRow>> AppleMusicCacheService::cachedRow(QString catalogId) const
{
    // The id is matched exactly as given, and with limit 1 at most one row is decoded.
    auto pending = m_client->from(kTable).select().eq(QStringLiteral("catalog_id"), catalogId).limit(1).execute();
    const QJsonArray rows = co_await std::move(pending);
    const QList<AmTrackCacheRow> decoded = AmTrackCacheRow::listFromJson(rows);
    if (decoded.isEmpty())
        co_return std::nullopt;
    co_return decoded.first();
}

QCoro::Task<QHash<QString, AmTrackCacheRow>> AppleMusicCacheService::cachedRows(QList<QString> catalogIds,
                                                                              QString storefront) const
{
    // Deduplicates after trimming and keeps the first order; for example, [" a", "a", "", "b"]
    // becomes ["a", "b"].
    QList<QString> ids;
    QSet<QString> seen;
    for (const QString &raw : catalogIds) {
        const QString id = raw.trimmed();
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        ids.append(id);
    }
    QHash<QString, AmTrackCacheRow> result;
    // No usable ids means an empty result and no query.
    if (ids.isEmpty())
        co_return result;

    QList<Value> values;
    for (const QString &id : ids)
        values.append(id);
    backend::BackendClient *client = m_client;
    auto pending = client->from(kTable).select().in(QStringLiteral("catalog_id"), values).execute();
    const QJsonArray rows = co_await std::move(pending);
    result = AmTrackCacheRow::firstByCatalogId(rows);

    // Missing ids are filled one request at a time in input order. A reply with an error or no
    // track leaves that id out, but an exception from invokeCache aborts the whole call.
    QList<QString> missing;
    for (const QString &id : ids) {
        if (!result.contains(id))
            missing.append(id);
    }
    for (const QString &raw : missing) {
        const QString id = raw.trimmed();
        if (id.isEmpty())
            continue;
        auto backfill = invokeCache(client, Body{id, storefront, false});
        const Response response = co_await std::move(backfill);
        if (response.error || !response.track)
            continue;
        // The row is stored under the requested id, not under whatever id the row itself carries.
        result.insert(id, *response.track);
    }
    co_return result;
}

} // namespace kestro
