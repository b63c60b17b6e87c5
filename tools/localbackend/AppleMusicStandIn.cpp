/*
 * Serves a fake music catalogue on the local backend. attachAppleMusic loads the catalogue into
 * one State, makes the preview bucket public, and registers three GET routes and two functions;
 * each one captures that same State. Catalog requests need a bearer token of the kind
 * issue-dev-token signs. Each song resource points at preview and artwork addresses under the same
 * base. The preview route stores generated audio on first request and redirects to storage, while
 * the artwork route paints gradient PNGs and keeps them in memory. cache-am-track writes
 * am_track_cache rows from the catalogue, and rebaseCache moves rows that still name an earlier
 * port.
 */
#include "localbackend/AppleMusicStandIn.h"

#include "localbackend/LocalBackend.h"
#include "localbackend/SignedToken.h"
#include "wav/Wav.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

#include <memory>
#include <optional>

namespace kestro::localbackend {

namespace {

// Every route and generated address starts with this; catalog and artwork drop kPrefix.size()
// characters from the path before splitting it.
const QString kPrefix = QStringLiteral("/applemusic");
// Used both to store preview files and to build the redirect Location, so the two always agree.
const QString kPreviewBucket = QStringLiteral("am-previews");

// songs keeps catalogue order for search; byId maps an id to its index in songs; artwork caches
// PNG bytes under "id/WxH". songs is filled once at attach and never changed afterwards, so the
// indices and pointers into it stay valid.
struct State {
    LocalBackend *backend = nullptr;
    QList<QJsonObject> songs;
    QHash<QString, qsizetype> byId;
    QHash<QString, QByteArray> artwork;

    // Only the generated addresses depend on the port, and rebaseCache matches its saved copies by
    // this prefix.
    QString base() const { return backend->baseUrl().toString() + kPrefix; }
    // Returns a pointer into songs, or nullptr for an unknown id; callers test it before use.
    const QJsonObject *song(const QString &id) const
    {
        const auto it = byId.constFind(id);
        return it == byId.constEnd() ? nullptr : &songs[*it];
    }
};

// Wraps one error in an "errors" array with a random numeric id, the status repeated as a string,
// and the given code, title and detail; the HTTP status matches that string.
Reply apiError(int status, const QString &code, const QString &title, const QString &detail)
{
    return Reply::json(QJsonObject{{QStringLiteral("errors"),
                                    QJsonArray{QJsonObject{{QStringLiteral("id"), QString::number(QRandomGenerator::global()->generate())},
                                                           {QStringLiteral("title"), title},
                                                           {QStringLiteral("detail"), detail},
                                                           {QStringLiteral("status"), QString::number(status)},
                                                           {QStringLiteral("code"), code}}}}},
                       status);
}

// Maps the catalogue's snake_case fields to camelCase attributes; trackNumber, discNumber,
// hasLyrics and textColor1 are fixed. The artwork URL keeps literal {w} and {h} for the client to
// fill, and href echoes the storefront taken from the request path.
QJsonObject songResource(const State &state, const QJsonObject &song, const QString &storefront)
{
    const QString id = song.value(QStringLiteral("id")).toString();
    QJsonObject attributes{{QStringLiteral("name"), song.value(QStringLiteral("name"))},
                           {QStringLiteral("artistName"), song.value(QStringLiteral("artist_name"))},
                           {QStringLiteral("albumName"), song.value(QStringLiteral("album_name"))},
                           {QStringLiteral("durationInMillis"), song.value(QStringLiteral("duration_ms"))},
                           {QStringLiteral("genreNames"), song.value(QStringLiteral("genre_names"))},
                           {QStringLiteral("releaseDate"), song.value(QStringLiteral("release_date"))},
                           {QStringLiteral("trackNumber"), 1},
                           {QStringLiteral("discNumber"), 1},
                           {QStringLiteral("hasLyrics"), false},
                           {QStringLiteral("artwork"), QJsonObject{{QStringLiteral("width"), 1200},
                                                                   {QStringLiteral("height"), 1200},
                                                                   {QStringLiteral("url"), state.base() + QStringLiteral("/artwork/%1/{w}x{h}.png").arg(id)},
                                                                   {QStringLiteral("bgColor"), song.value(QStringLiteral("bg_color"))},
                                                                   {QStringLiteral("textColor1"), QStringLiteral("ffffff")}}},
                           {QStringLiteral("previews"), QJsonArray{QJsonObject{{QStringLiteral("url"), state.base() + QStringLiteral("/previews/%1.wav").arg(id)}}}},
                           {QStringLiteral("playParams"), QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("kind"), QStringLiteral("song")}}}};
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("type"), QStringLiteral("songs")},
                       {QStringLiteral("href"), QStringLiteral("/v1/catalog/%1/songs/%2").arg(storefront, id)},
                       {QStringLiteral("attributes"), attributes}};
}

// The "am_track_cache" row of a catalogue song, as the "cache-am-track" function writes it.
QJsonObject cacheRow(const State &state, const QJsonObject &song, const QString &storefront)
{
    const QString id = song.value(QStringLiteral("id")).toString();
    // Uses the same preview and artwork addresses that songResource gives, so rebaseCache can find
    // both columns by the base prefix; fetched_at is the current UTC time with milliseconds.
    return QJsonObject{{QStringLiteral("catalog_id"), id},
                       {QStringLiteral("storefront"), storefront},
                       {QStringLiteral("title"), song.value(QStringLiteral("name"))},
                       {QStringLiteral("artist_name"), song.value(QStringLiteral("artist_name"))},
                       {QStringLiteral("duration_ms"), song.value(QStringLiteral("duration_ms"))},
                       {QStringLiteral("artwork_url_template"), state.base() + QStringLiteral("/artwork/%1/{w}x{h}.png").arg(id)},
                       {QStringLiteral("bg_color"), song.value(QStringLiteral("bg_color"))},
                       {QStringLiteral("preview_url"), state.base() + QStringLiteral("/previews/%1.wav").arg(id)},
                       {QStringLiteral("is_available"), true},
                       {QStringLiteral("fetched_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
}

// Developer tokens are JWTs signed (HS256) with a key kept with the backend's data, carrying
// their expiry: like the real service, the stand-in checks a token by its signature and "exp",
// not by a list of what it handed out, so a token issued before a restart holds until it expires.
constexpr qint64 kTokenLifetimeSeconds = 12 * 3600;

// Only "exp" is read back by validToken, so "aud" and "iss" are informational and a token for any
// audience passes the check.
QString issueToken(const QByteArray &key, const QString &audience, qint64 issuedAt, qint64 expiresAt)
{
    return detail::signedToken(QJsonObject{{QStringLiteral("iss"), QStringLiteral("kestro-localbackend")},
                                           {QStringLiteral("aud"), audience},
                                           {QStringLiteral("iat"), issuedAt},
                                           {QStringLiteral("exp"), expiresAt}},
                               key);
}

// A bad signature gives no payload, so expiry stays undefined and the check fails. Example: with
// exp = 1000, a token passes at second 999 and fails at second 1000.
bool validToken(const QByteArray &token, const QByteArray &key)
{
    const std::optional<QJsonObject> payload = detail::verifiedPayload(token, key);
    // A token is good until, not at, its expiry; one without an expiry is no token of ours.
    const QJsonValue expiry = payload ? payload->value(QStringLiteral("exp")) : QJsonValue();
    // isDouble also rejects an "exp" stored as a string or any other non-number.
    return expiry.isDouble() && QDateTime::currentSecsSinceEpoch() < expiry.toInteger();
}

// The header must start with "Bearer " exactly, case and single space included; those 7 characters
// are dropped and the rest is trimmed before verification.
bool authorized(const State &state, const RecordedRequest &request)
{
    const QByteArray header = request.header("authorization");
    return header.startsWith("Bearer ")
        && validToken(header.mid(7).trimmed(), state.backend->signingKey(kDeveloperTokenKeyPurpose));
}

// Example: "/applemusic/v1/catalog/jp/songs/123" splits into ["v1","catalog","jp","songs","123"],
// so the storefront is "jp" and the id is "123".
Reply catalog(State &state, const RecordedRequest &request)
{
    // /applemusic/v1/catalog/{storefront}/{search | songs | songs/{id}}
    const QStringList parts = request.path.mid(kPrefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The path shape is checked before authorization, so a malformed path gets 404 even without a
    // token.
    if (parts.size() < 4 || parts[0] != QLatin1String("v1") || parts[1] != QLatin1String("catalog"))
        return apiError(404, QStringLiteral("40400"), QStringLiteral("Resource Not Found"), QStringLiteral("No such path"));
    if (!authorized(state, request))
        return apiError(401, QStringLiteral("40100"), QStringLiteral("Unauthorized"), QStringLiteral("Invalid developer token"));
    const QString storefront = parts[2];
    // Search only matches when nothing follows "search" in the path.
    if (parts[3] == QLatin1String("search") && parts.size() == 4) {
        // Splitting on runs of whitespace and '+' makes "blue+sky" and "blue  sky" both give
        // ["blue","sky"].
        const QStringList words = request.queryValue(QStringLiteral("term")).split(QRegularExpression(QStringLiteral("[\\s+]+")), Qt::SkipEmptyParts);
        // Without a limit the default is 5; values are clamped to 1..25, so "limit=100" gives 25
        // and a non-numeric limit, read as 0, gives 1.
        const int limit = qBound(1, request.queryValue(QStringLiteral("limit")).isNull() ? 5 : request.queryValue(QStringLiteral("limit")).toInt(), 25);
        if (words.isEmpty())
            return apiError(400, QStringLiteral("40005"), QStringLiteral("Invalid Parameter Value"), QStringLiteral("term is required"));
        QJsonArray data;
        for (const QJsonObject &song : std::as_const(state.songs)) {
            const QString text = song.value(QStringLiteral("name")).toString() + QLatin1Char(' ')
                + song.value(QStringLiteral("artist_name")).toString() + QLatin1Char(' ') + song.value(QStringLiteral("album_name")).toString();
            // Each word must appear case-insensitively as a substring of name, artist or album, so
            // "lu" matches "Blue".
            const bool all = std::all_of(words.begin(), words.end(), [&](const QString &w) { return text.contains(w, Qt::CaseInsensitive); });
            // Matches are kept in catalogue order; once the limit is reached the loop continues
            // but appends nothing.
            if (all && data.size() < limit)
                data.append(songResource(state, song, storefront));
        }
        QJsonObject results;
        // With no matches, "results" is an empty object rather than an empty songs list.
        if (!data.isEmpty())
            results.insert(QStringLiteral("songs"), QJsonObject{{QStringLiteral("href"), QStringLiteral("/v1/catalog/%1/search?term=%2&types=songs").arg(storefront, words.join(QLatin1Char('+')))},
                                                              {QStringLiteral("data"), data}});
        return Reply::json(QJsonObject{{QStringLiteral("results"), results},
                                       {QStringLiteral("meta"), QJsonObject{{QStringLiteral("results"), QJsonObject{{QStringLiteral("order"), QJsonArray{QStringLiteral("songs")}}}}}}});
    }
    // Accepts either songs/{id} or songs?ids=a,b,c.
    if (parts[3] == QLatin1String("songs")) {
        QStringList ids;
        if (parts.size() == 5)
            ids.append(parts[4]);
        else if (parts.size() == 4)
            ids = request.queryValue(QStringLiteral("ids")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        QJsonArray data;
        for (const QString &id : std::as_const(ids)) {
            // Ids are trimmed, so "1, 2" works; unknown ids are skipped and repeated ids give
            // repeated entries.
            if (const QJsonObject *song = state.song(id.trimmed()))
                data.append(songResource(state, *song, storefront));
        }
        // Only the single-id form answers 404 for an unknown id; the ids form returns 200 with
        // empty data.
        if (parts.size() == 5 && data.isEmpty())
            return apiError(404, QStringLiteral("40400"), QStringLiteral("Resource Not Found"),
                            QStringLiteral("Resource with requested id was not found"));
        return Reply::json(QJsonObject{{QStringLiteral("data"), data}});
    }
    return apiError(404, QStringLiteral("40400"), QStringLiteral("Resource Not Found"), QStringLiteral("No such path"));
}

// Previews live in a public storage bucket, made on first use; the address the catalogue gives
// redirects there, so players get the storage's range support.
Reply preview(State &state, const RecordedRequest &request)
{
    // The id is the last segment up to its first '.', so "/applemusic/previews/123.wav" gives
    // "123" whatever the extension.
    const QString file = request.path.section(QLatin1Char('/'), -1);
    const QString id = file.section(QLatin1Char('.'), 0, 0);
    const QJsonObject *song = state.song(id);
    if (!song)
        return apiError(404, QStringLiteral("40400"), QStringLiteral("Resource Not Found"), QStringLiteral("No such preview"));
    const QString path = id + QStringLiteral(".wav");
    // Audio is generated only when the object is not yet stored, so later requests reuse the
    // stored file.
    if (!state.backend->object(kPreviewBucket, path)) {
        const QJsonObject tone = song->value(QStringLiteral("preview")).toObject();
        // A song without "preview" values gets a 30-second 440 Hz tone at 16 kHz with a
        // 0.05-second fade.
        state.backend->putObject(kPreviewBucket, path,
                                 audio::makeWav({.seconds = tone.value(QStringLiteral("seconds")).toDouble(30),
                                                 .frequency = tone.value(QStringLiteral("frequency")).toDouble(440),
                                                 .sampleRate = 16000,
                                                 .fadeSeconds = 0.05}),
                                 QStringLiteral("audio/wav"));
    }
    const QByteArray location = (state.backend->baseUrl().toString() + QStringLiteral("/storage/v1/object/public/%1/%2").arg(kPreviewBucket, path)).toUtf8();
    // The redirect carries only a Location header and an empty body.
    return Reply{302, {{"Location", location}}, {}, 0, false};
}

// Example: "/applemusic/artwork/123/300x300.png" splits into ["artwork","123","300x300.png"], so
// the id is "123" and the size text is "300x300".
Reply artwork(State &state, const RecordedRequest &request)
{
    // /applemusic/artwork/{id}/{w}x{h}.png
    const QStringList parts = request.path.mid(kPrefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QJsonObject *song = parts.size() == 3 ? state.song(parts[1]) : nullptr;
    if (!song)
        return apiError(404, QStringLiteral("40400"), QStringLiteral("Resource Not Found"), QStringLiteral("No such artwork"));
    const QString size = parts[2].section(QLatin1Char('.'), 0, 0);
    // Sizes are clamped to 16..600: "1200x1200" becomes 600x600, and unfilled "{w}x{h}" reads as 0
    // and becomes 16x16.
    const int width = qBound(16, size.section(QLatin1Char('x'), 0, 0).toInt(), 600);
    const int height = qBound(16, size.section(QLatin1Char('x'), 1, 1).toInt(), 600);
    // The key uses the clamped size, so every request above 600 shares the 600 entry.
    const QString key = parts[1] + QLatin1Char('/') + QString::number(width) + QLatin1Char('x') + QString::number(height);
    if (!state.artwork.contains(key)) {
        QImage image(width, height, QImage::Format_RGB32);
        // bg_color is stored without '#', so one is prepended; the gradient runs from lighter(130)
        // at the top-left to darker(220) at the bottom-right.
        const QColor colour(QLatin1Char('#') + song->value(QStringLiteral("bg_color")).toString());
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, width, height);
        gradient.setColorAt(0, colour.lighter(130));
        gradient.setColorAt(1, colour.darker(220));
        painter.fillRect(image.rect(), gradient);
        // Painting is finished before the image is encoded.
        painter.end();
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // The cache has no bound and lives as long as State.
        state.artwork.insert(key, buffer.data());
    }
    // A fixed key always yields the same bytes, so a day-long client cache is harmless.
    return Reply{200, {{"Content-Type", "image/png"}, {"Cache-Control", "max-age=86400"}}, state.artwork.value(key), 0, false};
}

// Moves stored addresses of an earlier run's stand-in (another port) to this one.
void rebaseCache(State &state)
{
    static const QRegularExpression earlier(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/applemusic/"));
    const QString base = state.base() + QLatin1Char('/');
    LocalTables &tables = state.backend->tables();
    for (const QJsonValue &value : tables.rows(QStringLiteral("am_track_cache"))) {
        const QJsonObject row = value.toObject();
        QJsonObject patch;
        for (const QString &column : {QStringLiteral("preview_url"), QStringLiteral("artwork_url_template")}) {
            QString text = row.value(column).toString();
            // Values already on this base are left alone; only the prefix is replaced, so the id
            // and file part are kept.
            if (!text.startsWith(base) && text.contains(earlier))
                patch.insert(column, text.replace(earlier, base));
        }
        if (!patch.isEmpty())
            tables.update(QStringLiteral("am_track_cache"), QStringLiteral("catalog_id"), row.value(QStringLiteral("catalog_id")), patch);
    }
}

} // namespace

QUrl attachAppleMusic(LocalBackend &backend, const QJsonArray &catalogue)
{
    auto state = std::make_shared<State>();
    state->backend = &backend;
    for (const QJsonValue &value : catalogue) {
        // The index is taken before appending; with duplicate ids the later entry wins lookups,
        // but both stay searchable.
        state->byId.insert(value.toObject().value(QStringLiteral("id")).toString(), state->songs.size());
        state->songs.append(value.toObject());
    }
    // The redirect from preview points at the bucket's public storage path, which needs the bucket
    // to be public.
    backend.setBucketPublic(kPreviewBucket, true);
    // Each lambda holds its own copy of the shared_ptr, so State lives as long as any route or
    // function does.
    backend.route(QStringLiteral("GET"), kPrefix + QStringLiteral("/v1/*"), [state](const RecordedRequest &r) { return catalog(*state, r); });
    backend.route(QStringLiteral("GET"), kPrefix + QStringLiteral("/previews/*"), [state](const RecordedRequest &r) { return preview(*state, r); });
    backend.route(QStringLiteral("GET"), kPrefix + QStringLiteral("/artwork/*"), [state](const RecordedRequest &r) { return artwork(*state, r); });

    backend.setFunction(QStringLiteral("issue-dev-token"), [state](const RecordedRequest &request) {
        // A missing body, invalid JSON or a missing "audience" gives the audience "server".
        const QString audience = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("audience")).toString(QStringLiteral("server"));
        const QByteArray key = state->backend->signingKey(kDeveloperTokenKeyPurpose);
        // Without a usable key no token is issued and the caller gets 503.
        if (key.isEmpty())
            return Reply::json(
                QJsonObject{{QStringLiteral("error"), QStringLiteral("signing_key_unavailable")},
                            {QStringLiteral("message"),
                             QStringLiteral("The developer token key cannot be kept in the data folder")}},
                503);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Tokens last 12 hours; expiresAt is returned in Unix seconds so the caller knows when to
        // renew.
        const qint64 expiresAt = now + kTokenLifetimeSeconds;
        return Reply::json(QJsonObject{{QStringLiteral("token"), issueToken(key, audience, now, expiresAt)},
                                       {QStringLiteral("expiresAt"), expiresAt},
                                       {QStringLiteral("audience"), audience}});
    });
    backend.setFunction(QStringLiteral("cache-am-track"), [state](const RecordedRequest &request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // The storefront defaults to "jp" and is lowercased, so "JP" and "jp" share a row.
        const QString id = body.value(QStringLiteral("catalogId")).toString().trimmed();
        const QString storefront = body.value(QStringLiteral("storefront")).toString(QStringLiteral("jp")).toLower();
        const QJsonObject *song = state->song(id);
        // An unknown song answers 200 with "unavailable": true, not an error status.
        if (!song)
            return Reply::json(QJsonObject{{QStringLiteral("error"), QStringLiteral("song %1 is not in the catalog").arg(id)},
                                           {QStringLiteral("unavailable"), true}});
        LocalTables &tables = state->backend->tables();
        QJsonObject existing;
        // Looks for a row with the same id and storefront; with several matches the last one wins.
        for (const QJsonValue &row : tables.rows(QStringLiteral("am_track_cache"))) {
            if (row.toObject().value(QStringLiteral("catalog_id")).toString() == id
                && row.toObject().value(QStringLiteral("storefront")).toString() == storefront)
                existing = row.toObject();
        }
        const bool force = body.value(QStringLiteral("force")).toBool();
        // Without "force", an existing row is returned unchanged and flagged as cached.
        if (!existing.isEmpty() && !force)
            return Reply::json(QJsonObject{{QStringLiteral("cached"), true}, {QStringLiteral("track"), existing}});
        QJsonObject row = cacheRow(*state, *song, storefront);
        if (existing.isEmpty()) {
            tables.insert(QStringLiteral("am_track_cache"), row);
        } else {
            // A forced refresh rebuilds the row from the catalogue but keeps the rating columns,
            // which cacheRow does not produce.
            for (const QString &kept : {QStringLiteral("rating_avg"), QStringLiteral("rating_stars"), QStringLiteral("review_count")}) {
                if (existing.contains(kept))
                    row.insert(kept, existing.value(kept));
            }
            tables.update(QStringLiteral("am_track_cache"), QStringLiteral("catalog_id"), id, row);
        }
        return Reply::json(QJsonObject{{QStringLiteral("cached"), false}, {QStringLiteral("track"), row}});
    });
    // Runs once per attach, after the routes exist, so stored rows match the base returned below.
    rebaseCache(*state);
    return QUrl(state->base());
}

} // namespace kestro::localbackend
