// The sample fixture loader. sample-data.json holds one key per backend table whose value is a
// list of rows exactly as the backend stores them (snake_case columns), plus:
//   "auth.users"           sign-in accounts: id, email, password, user_metadata; "demo": true marks
//                          the account kestro-localbackend prints
//   "apple_music_catalog"  the Apple Music web API stand-in's songs (AppleMusicStandIn.h)
//   keys starting with "_" are comments.
// Special values inside rows:
//   {"days_ago": N}        a timestamp N days (fractions allowed) before the moment of loading
//   "@applemusic/..."      an address on the Apple Music stand-in of the running backend
//   "audio": {"frequency": Hz, "seconds": S} on a "tracks" row: a generated tone stored in the
//                          "tracks" bucket at the row's "audio_path" (the key is not a column)
// A new table gets its rows by adding its key; its schema goes into defineSampleSchema.

#include "localbackend/SampleData.h"

#include "localbackend/AppleMusicStandIn.h"
#include "localbackend/DerivedValues.h"
#include "localbackend/LocalBackend.h"
#include "localbackend/LocalTablesData.h"
#include "localbackend/Procedures.h"
#include "wav/Wav.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

namespace kestro::localbackend {

namespace {

const QString kAppleMusicPrefix = QStringLiteral("@applemusic/");

// How far ahead of this clock a client's clock may run before a time it sends lies in the future.
constexpr qint64 kClockLeadMs = 60 * 1000;

QJsonValue now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QJsonValue newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QJsonValue resolve(const QJsonValue &value, const QDateTime &loadedAt, const QString &appleMusicBase)
{
    if (value.isObject() && value.toObject().contains(QStringLiteral("days_ago"))) {
        const double days = value.toObject().value(QStringLiteral("days_ago")).toDouble();
        return loadedAt.addMSecs(-qint64(days * 86400000.0)).toString(Qt::ISODateWithMs);
    }
    if (value.isString() && value.toString().startsWith(kAppleMusicPrefix))
        return appleMusicBase + QLatin1Char('/') + value.toString().mid(kAppleMusicPrefix.size());
    return value;
}

// Columns as the hosted schema declares them: "name type" pairs, comma-separated, with the
// types bigint, integer, numeric, boolean, text, varchar(n) (text of at most n characters), uuid,
// timestamptz, jsonb and text[].
QList<Column> columns(QStringView declaration)
{
    static const QHash<QString, ColumnType> types{{QStringLiteral("bigint"), ColumnType::BigInt},
                                                  {QStringLiteral("integer"), ColumnType::Integer},
                                                  {QStringLiteral("numeric"), ColumnType::Numeric},
                                                  {QStringLiteral("boolean"), ColumnType::Boolean},
                                                  {QStringLiteral("text"), ColumnType::Text},
                                                  {QStringLiteral("uuid"), ColumnType::Uuid},
                                                  {QStringLiteral("timestamptz"), ColumnType::Timestamp},
                                                  {QStringLiteral("jsonb"), ColumnType::Jsonb},
                                                  {QStringLiteral("text[]"), ColumnType::TextArray}};
    static const QRegularExpression varchar(QStringLiteral("^varchar\\((\\d+)\\)$"));
    QList<Column> out;
    for (const QStringView part : declaration.split(QLatin1Char(','))) {
        const QList<QStringView> words = part.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        Column column;
        column.name = words.value(0).toString();
        const QString type = words.value(1).toString();
        if (const auto m = varchar.match(type); m.hasMatch()) {
            column.type = ColumnType::Text;
            column.maxLength = m.captured(1).toInt();
        } else if (types.contains(type) && words.size() == 2) {
            column.type = types.value(type);
        } else {
            qFatal("localbackend: the column declaration \"%s\" names no type", qPrintable(part.toString()));
        }
        out.append(column);
    }
    return out;
}

void defineTable(LocalTables &tables, const QString &table, const QStringList &primaryKey, QStringView declaration)
{
    tables.define(table, primaryKey);
    tables.defineColumns(table, columns(declaration));
}

} // namespace

void defineSampleSchema(LocalBackend &backend)
{
    LocalTables &tables = backend.tables();
    const auto zero = [] { return QJsonValue(0); };
    const auto no = [] { return QJsonValue(false); };
    const auto yes = [] { return QJsonValue(true); };

    defineTable(tables, QStringLiteral("profiles"), {QStringLiteral("id")},
                u"id uuid, user_id uuid, display_name text, handle text, bio text, follower_count bigint, "
                u"is_creator boolean, avatar_gradient text, am_connected boolean, soft_hidden boolean, "
                u"created_at timestamptz");
    tables.unique(QStringLiteral("profiles"), {QStringLiteral("user_id")});
    tables.unique(QStringLiteral("profiles"), {QStringLiteral("handle")});
    tables.setColumnDefault(QStringLiteral("profiles"), QStringLiteral("id"), newUuid);
    tables.setColumnDefault(QStringLiteral("profiles"), QStringLiteral("follower_count"), zero);
    tables.setColumnDefault(QStringLiteral("profiles"), QStringLiteral("is_creator"), no);
    tables.setColumnDefault(QStringLiteral("profiles"), QStringLiteral("am_connected"), no);
    tables.setColumnDefault(QStringLiteral("profiles"), QStringLiteral("soft_hidden"), no);
    tables.setColumnDefault(QStringLiteral("profiles"), QStringLiteral("created_at"), now);

    defineTable(tables, QStringLiteral("tracks"), {QStringLiteral("id")},
                u"id bigint, title text, genre text, art text, audio_path text, duration_seconds integer, "
                u"play_count bigint, like_count bigint, rating_avg numeric, description text, is_public boolean, "
                u"created_at timestamptz, creator_id uuid, creation_origin text, soft_hidden boolean, "
                u"tags text[], lyrics_json jsonb, lyrics_source text, audio_sha256 text");
    tables.foreignKey(QStringLiteral("tracks_creator_id_fkey"), QStringLiteral("tracks"), QStringLiteral("creator_id"),
                      QStringLiteral("profiles"));
    tables.setColumnDefault(QStringLiteral("tracks"), QStringLiteral("play_count"), zero);
    tables.setColumnDefault(QStringLiteral("tracks"), QStringLiteral("like_count"), zero);
    tables.setColumnDefault(QStringLiteral("tracks"), QStringLiteral("duration_seconds"), zero);
    tables.setColumnDefault(QStringLiteral("tracks"), QStringLiteral("is_public"), yes);
    tables.setColumnDefault(QStringLiteral("tracks"), QStringLiteral("soft_hidden"), no);
    tables.setColumnDefault(QStringLiteral("tracks"), QStringLiteral("created_at"), now);

    // Danmaku of own tracks ("track_id") and of Apple Music songs ("source" "apple_music" with
    // "am_catalog_id"); each numbered by "sort_order" per track or per song.
    defineTable(tables, QStringLiteral("danmaku_comments"), {QStringLiteral("id")},
                u"id bigint, track_id bigint, author_id uuid, body varchar(1000), sort_order integer, "
                u"at_seconds numeric, lyric_line_index integer, source text, am_catalog_id text, "
                u"soft_hidden boolean, created_at timestamptz");
    tables.foreignKey(QStringLiteral("danmaku_comments_author_id_fkey"), QStringLiteral("danmaku_comments"),
                      QStringLiteral("author_id"), QStringLiteral("profiles"));
    tables.foreignKey(QStringLiteral("danmaku_comments_track_id_fkey"), QStringLiteral("danmaku_comments"),
                      QStringLiteral("track_id"), QStringLiteral("tracks"));
    tables.unique(QStringLiteral("danmaku_comments"), {QStringLiteral("track_id"), QStringLiteral("sort_order")});
    tables.unique(QStringLiteral("danmaku_comments"), {QStringLiteral("am_catalog_id"), QStringLiteral("sort_order")});
    tables.setColumnDefault(QStringLiteral("danmaku_comments"), QStringLiteral("source"), [] { return QJsonValue(QStringLiteral("kestro")); });
    tables.setColumnDefault(QStringLiteral("danmaku_comments"), QStringLiteral("soft_hidden"), [] { return QJsonValue(false); });
    tables.setColumnDefault(QStringLiteral("danmaku_comments"), QStringLiteral("created_at"), now);

    // The charts of own tracks: one row per place of a period ("weekly", …), filled by the backend.
    defineTable(tables, QStringLiteral("chart_entries"), {QStringLiteral("id")},
                u"id bigint, period text, rank integer, track_id bigint, created_at timestamptz");
    tables.foreignKey(QStringLiteral("chart_entries_track_id_fkey"), QStringLiteral("chart_entries"),
                      QStringLiteral("track_id"), QStringLiteral("tracks"));
    tables.setColumnDefault(QStringLiteral("chart_entries"), QStringLiteral("created_at"), now);

    // One row per profile naming the device that owns playback (playback hand-off).
    defineTable(tables, QStringLiteral("playback_sessions"), {QStringLiteral("profile_id")},
                u"profile_id uuid, active_device_id text, active_device_name text, active_platform text, "
                u"track_id bigint, position_ms bigint, is_playing boolean, updated_at timestamptz");

    // Plays, written by the procedures record_play and record_am_play for the calling user.
    defineTable(tables, QStringLiteral("play_history"), {QStringLiteral("id")},
                u"id bigint, user_id uuid, source text, track_id bigint, am_catalog_id text, played_at timestamptz");
    tables.setColumnDefault(QStringLiteral("play_history"), QStringLiteral("played_at"), now);

    // The shared Apple Music track cache (written by the "cache-am-track" function; playlist
    // entries of Apple Music songs read it too) and the charts.
    defineTable(tables, QStringLiteral("am_track_cache"), {QStringLiteral("catalog_id"), QStringLiteral("storefront")},
                u"catalog_id text, storefront text, title text, artist_name text, duration_ms bigint, "
                u"artwork_url_template text, bg_color text, preview_url text, is_available boolean, "
                u"fetched_at timestamptz, rating_avg numeric, rating_stars numeric, review_count integer");
    defineTable(tables, QStringLiteral("am_chart_cache"),
                {QStringLiteral("storefront"), QStringLiteral("chart_type"), QStringLiteral("chart_id"), QStringLiteral("genre_id"),
                 QStringLiteral("position")},
                u"storefront text, chart_type text, chart_id text, genre_id text, position integer, catalog_id text, "
                u"chart_name text, fetched_at timestamptz");

    // The library: playlists with their entries (own tracks and Apple Music songs), saves,
    // likes and follows. Playlist ids are text.
    defineTable(tables, QStringLiteral("playlists"), {QStringLiteral("id")},
                u"id text, owner_id uuid, title text, description text, art text, is_public boolean, "
                u"created_at timestamptz");
    tables.foreignKey(QStringLiteral("playlists_owner_id_fkey"), QStringLiteral("playlists"), QStringLiteral("owner_id"),
                      QStringLiteral("profiles"));
    tables.setColumnDefault(QStringLiteral("playlists"), QStringLiteral("id"), newUuid);
    tables.setColumnDefault(QStringLiteral("playlists"), QStringLiteral("is_public"), [] { return QJsonValue(true); });
    tables.setColumnDefault(QStringLiteral("playlists"), QStringLiteral("created_at"), now);

    defineTable(tables, QStringLiteral("playlist_tracks"), {QStringLiteral("playlist_id"), QStringLiteral("position")},
                u"playlist_id text, track_id bigint, position integer, source text, am_catalog_id text, "
                u"created_at timestamptz");
    tables.foreignKey(QStringLiteral("playlist_tracks_playlist_id_fkey"), QStringLiteral("playlist_tracks"),
                      QStringLiteral("playlist_id"), QStringLiteral("playlists"));
    tables.setColumnDefault(QStringLiteral("playlist_tracks"), QStringLiteral("created_at"), now);

    defineTable(tables, QStringLiteral("playlist_saves"), {QStringLiteral("profile_id"), QStringLiteral("playlist_id")},
                u"profile_id uuid, playlist_id text, created_at timestamptz");
    tables.setColumnDefault(QStringLiteral("playlist_saves"), QStringLiteral("created_at"), now);

    defineTable(tables, QStringLiteral("likes"), {QStringLiteral("id")},
                u"id bigint, profile_id uuid, track_id bigint, created_at timestamptz");
    tables.setColumnDefault(QStringLiteral("likes"), QStringLiteral("created_at"), now);

    defineTable(tables, QStringLiteral("follows"), {QStringLiteral("id")},
                u"id bigint, follower_id uuid, creator_id uuid, created_at timestamptz");
    tables.foreignKey(QStringLiteral("follows_creator_id_fkey"), QStringLiteral("follows"), QStringLiteral("creator_id"),
                      QStringLiteral("profiles"));
    tables.foreignKey(QStringLiteral("follows_follower_id_fkey"), QStringLiteral("follows"),
                      QStringLiteral("follower_id"), QStringLiteral("profiles"));
    tables.setColumnDefault(QStringLiteral("follows"), QStringLiteral("created_at"), now);

    // Albums (as the album screens and album articles read them) and their ordered entries
    // (own tracks only).
    defineTable(tables, QStringLiteral("albums"), {QStringLiteral("id")},
                u"id bigint, creator_id uuid, title text, description text, cover_art text, is_public boolean, "
                u"soft_hidden boolean, created_at timestamptz");
    tables.foreignKey(QStringLiteral("albums_creator_id_fkey"), QStringLiteral("albums"), QStringLiteral("creator_id"),
                      QStringLiteral("profiles"));
    tables.setColumnDefault(QStringLiteral("albums"), QStringLiteral("is_public"), yes);
    tables.setColumnDefault(QStringLiteral("albums"), QStringLiteral("soft_hidden"), no);
    tables.setColumnDefault(QStringLiteral("albums"), QStringLiteral("created_at"), now);

    defineTable(tables, QStringLiteral("album_tracks"), {QStringLiteral("album_id"), QStringLiteral("position")},
                u"album_id bigint, track_id bigint, position integer, created_at timestamptz");
    tables.foreignKey(QStringLiteral("album_tracks_album_id_fkey"), QStringLiteral("album_tracks"),
                      QStringLiteral("album_id"), QStringLiteral("albums"));
    tables.foreignKey(QStringLiteral("album_tracks_track_id_fkey"), QStringLiteral("album_tracks"),
                      QStringLiteral("track_id"), QStringLiteral("tracks"));
    tables.setColumnDefault(QStringLiteral("album_tracks"), QStringLiteral("created_at"), now);

    // Reviews of own tracks and of Apple Music songs in one table: one row per author and own
    // track (the upsert's conflict target); Apple Music rows carry no track id.
    defineTable(tables, QStringLiteral("reviews"), {QStringLiteral("id")},
                u"id bigint, track_id bigint, am_catalog_id text, source text, author_id uuid, rating integer, "
                u"body varchar(2800), body_json jsonb, time_label text, created_at timestamptz, "
                u"soft_hidden boolean, helpful_count integer");
    tables.foreignKey(QStringLiteral("reviews_author_id_fkey"), QStringLiteral("reviews"), QStringLiteral("author_id"),
                      QStringLiteral("profiles"));
    tables.foreignKey(QStringLiteral("reviews_track_id_fkey"), QStringLiteral("reviews"), QStringLiteral("track_id"),
                      QStringLiteral("tracks"));
    tables.unique(QStringLiteral("reviews"), {QStringLiteral("track_id"), QStringLiteral("author_id")});
    tables.setColumnDefault(QStringLiteral("reviews"), QStringLiteral("created_at"), now);
    tables.setColumnDefault(QStringLiteral("reviews"), QStringLiteral("soft_hidden"), no);
    tables.setColumnDefault(QStringLiteral("reviews"), QStringLiteral("helpful_count"), zero);

    // Album and playlist articles: the same columns but for what they review.
    for (const auto &[kind, target] : {std::pair(QStringLiteral("album"), QStringLiteral("albums")),
                                       std::pair(QStringLiteral("playlist"), QStringLiteral("playlists"))}) {
        const QString table = kind + QStringLiteral("_reviews");
        const QString targetColumn = kind + QStringLiteral("_id");
        const QString declaration =
            QStringLiteral("id bigint, %1 %2, author_id uuid, rating integer, body_text text, is_public boolean, "
                           "created_at timestamptz, helpful_count integer")
                .arg(targetColumn, kind == QLatin1String("album") ? QStringLiteral("bigint") : QStringLiteral("text"));
        defineTable(tables, table, {QStringLiteral("id")}, declaration);
        tables.foreignKey(table + QStringLiteral("_author_id_fkey"), table, QStringLiteral("author_id"), QStringLiteral("profiles"));
        tables.foreignKey(table + QLatin1Char('_') + targetColumn + QStringLiteral("_fkey"), table, targetColumn, target);
        tables.setColumnDefault(table, QStringLiteral("is_public"), yes);
        tables.setColumnDefault(table, QStringLiteral("created_at"), now);
        tables.setColumnDefault(table, QStringLiteral("helpful_count"), zero);
    }

    // Focus rooms, made outside the app (which only reads them): seat layouts, rooms with their
    // background-music playlist, and the members' sessions, which only the room procedures
    // write. A session is open while "left_at" is null. Bans and refused words are what
    // "join_room" checks.
    defineTable(tables, QStringLiteral("room_layouts"), {QStringLiteral("id")},
                u"id text, title text, layout_json jsonb, created_at timestamptz");
    tables.setColumnDefault(QStringLiteral("room_layouts"), QStringLiteral("id"), newUuid);
    tables.setColumnDefault(QStringLiteral("room_layouts"), QStringLiteral("created_at"), now);
    defineTable(tables, QStringLiteral("rooms"), {QStringLiteral("id")},
                u"id text, title text, description text, genre_tags text[], capacity integer, playlist_id text, "
                u"layout_id text, owner_id uuid, is_open boolean, visibility text, created_at timestamptz");
    tables.foreignKey(QStringLiteral("rooms_playlist_id_fkey"), QStringLiteral("rooms"), QStringLiteral("playlist_id"),
                      QStringLiteral("playlists"));
    tables.foreignKey(QStringLiteral("rooms_layout_id_fkey"), QStringLiteral("rooms"), QStringLiteral("layout_id"),
                      QStringLiteral("room_layouts"));
    tables.foreignKey(QStringLiteral("rooms_owner_id_fkey"), QStringLiteral("rooms"), QStringLiteral("owner_id"),
                      QStringLiteral("profiles"));
    tables.setColumnDefault(QStringLiteral("rooms"), QStringLiteral("id"), newUuid);
    tables.setColumnDefault(QStringLiteral("rooms"), QStringLiteral("capacity"), [] { return QJsonValue(12); });
    tables.setColumnDefault(QStringLiteral("rooms"), QStringLiteral("is_open"), yes);
    tables.setColumnDefault(QStringLiteral("rooms"), QStringLiteral("visibility"), [] { return QJsonValue(QStringLiteral("public")); });
    tables.setColumnDefault(QStringLiteral("rooms"), QStringLiteral("created_at"), now);
    defineTable(tables, QStringLiteral("room_sessions"), {QStringLiteral("id")},
                u"id bigint, room_id text, profile_id uuid, seat_id text, task_title text, status text, "
                u"avatar_preset text, np_source text, np_kestro_track_id bigint, np_am_catalog_id text, "
                u"np_title text, np_artist_name text, np_artwork_url_template text, np_updated_at timestamptz, "
                u"joined_at timestamptz, last_seen_at timestamptz, left_at timestamptz");
    tables.foreignKey(QStringLiteral("room_sessions_room_id_fkey"), QStringLiteral("room_sessions"), QStringLiteral("room_id"),
                      QStringLiteral("rooms"));
    tables.foreignKey(QStringLiteral("room_sessions_profile_id_fkey"), QStringLiteral("room_sessions"),
                      QStringLiteral("profile_id"), QStringLiteral("profiles"));
    tables.setColumnDefault(QStringLiteral("room_sessions"), QStringLiteral("status"), [] { return QJsonValue(QStringLiteral("focusing")); });
    tables.setColumnDefault(QStringLiteral("room_sessions"), QStringLiteral("joined_at"), now);
    tables.setColumnDefault(QStringLiteral("room_sessions"), QStringLiteral("last_seen_at"), now);
    defineTable(tables, QStringLiteral("room_bans"), {QStringLiteral("id")},
                u"id bigint, room_id text, profile_id uuid, created_at timestamptz");
    tables.setColumnDefault(QStringLiteral("room_bans"), QStringLiteral("created_at"), now);
    defineTable(tables, QStringLiteral("room_ng_words"), {QStringLiteral("word")}, u"word text");

    backend.setBucketPublic(QStringLiteral("tracks"), true);
    backend.setBucketPublic(QStringLiteral("covers"), true);
    backend.setBucketPublic(QStringLiteral("avatars"), true);
}

void defineAccessRules(LocalBackend &backend)
{
    // Owner columns hold the caller's profile id except where noted.
    // Entry tables (playlist_tracks, album_tracks) are written by the owner of their parent row.
    LocalTables &tables = backend.tables();
    using Read = AccessRule::Read;
    using Owner = AccessRule::Owner;
    // Counts and averages the backend derives (DerivedValues.h) and the moderation flag are the
    // backend's to write: what an owner sends for them is ignored.
    AccessRule profiles{Read::All, QStringLiteral("user_id"), Owner::AuthUser};
    profiles.serverColumns = {QStringLiteral("follower_count"), QStringLiteral("soft_hidden")};
    tables.setAccessRule(QStringLiteral("profiles"), profiles);
    AccessRule tracks{Read::PublicOrOwner, QStringLiteral("creator_id"), Owner::Profile};
    tracks.serverColumns = {QStringLiteral("play_count"), QStringLiteral("like_count"), QStringLiteral("rating_avg"),
                            QStringLiteral("soft_hidden")};
    tables.setAccessRule(QStringLiteral("tracks"), tracks);
    tables.setAccessRule(QStringLiteral("playback_sessions"), {Read::Owner, QStringLiteral("profile_id"), Owner::Profile});
    // A play happened: one dated ahead (beyond a client clock's small lead) is refused.
    AccessRule plays{Read::Owner, QStringLiteral("user_id"), Owner::AuthUser};
    plays.checkName = QStringLiteral("play_history_played_at_check");
    plays.check = [](const QJsonObject &row) {
        const std::optional<qint64> at = detail::timestampMs(row.value(QStringLiteral("played_at")).toString());
        return !at || *at <= QDateTime::currentMSecsSinceEpoch() + kClockLeadMs;
    };
    tables.setAccessRule(QStringLiteral("play_history"), plays);
    tables.setAccessRule(QStringLiteral("playlists"), {Read::PublicOrOwner, QStringLiteral("owner_id"), Owner::Profile});
    tables.setAccessRule(QStringLiteral("albums"), {Read::PublicOrOwner, QStringLiteral("creator_id"), Owner::Profile});
    tables.setAccessRule(QStringLiteral("playlist_saves"), {Read::All, QStringLiteral("profile_id"), Owner::Profile});
    tables.setAccessRule(QStringLiteral("likes"), {Read::All, QStringLiteral("profile_id"), Owner::Profile});
    tables.setAccessRule(QStringLiteral("follows"), {Read::All, QStringLiteral("follower_id"), Owner::Profile});
    AccessRule reviews{Read::All, QStringLiteral("author_id"), Owner::Profile};
    reviews.serverColumns = {QStringLiteral("helpful_count"), QStringLiteral("soft_hidden")};
    tables.setAccessRule(QStringLiteral("reviews"), reviews);
    AccessRule articles{Read::PublicOrOwner, QStringLiteral("author_id"), Owner::Profile};
    articles.serverColumns = {QStringLiteral("helpful_count")};
    tables.setAccessRule(QStringLiteral("album_reviews"), articles);
    tables.setAccessRule(QStringLiteral("playlist_reviews"), articles);
    AccessRule comments{Read::All, QStringLiteral("author_id"), Owner::Profile};
    comments.serverColumns = {QStringLiteral("soft_hidden")};
    tables.setAccessRule(QStringLiteral("danmaku_comments"), comments);
    // Read as their parent is: a private playlist's or album's entries are its owner's alone.
    AccessRule entries{Read::Parent, QStringLiteral("playlist_id"), Owner::Profile};
    entries.parentTable = QStringLiteral("playlists");
    tables.setAccessRule(QStringLiteral("playlist_tracks"), entries);
    entries.ownerColumn = QStringLiteral("album_id");
    entries.parentTable = QStringLiteral("albums");
    tables.setAccessRule(QStringLiteral("album_tracks"), entries);
    // Written by the backend's own functions only.
    tables.setAccessRule(QStringLiteral("chart_entries"), {Read::All, QString(), Owner::AuthUser});
    tables.setAccessRule(QStringLiteral("am_track_cache"), {Read::All, QString(), Owner::AuthUser});
    tables.setAccessRule(QStringLiteral("am_chart_cache"), {Read::All, QString(), Owner::AuthUser});
    // A room is read by anyone while its visibility is "public"; a private one ("invited only")
    // by its owner alone, and so are its members' sessions.
    AccessRule rooms{Read::PublicOrOwner, QStringLiteral("owner_id"), Owner::Profile};
    rooms.publicColumn = QStringLiteral("visibility");
    rooms.publicValue = QStringLiteral("public");
    rooms.clientWrites = false;
    tables.setAccessRule(QStringLiteral("rooms"), rooms);
    tables.setAccessRule(QStringLiteral("room_layouts"), {Read::All, QString(), Owner::Profile});
    // Sessions change only through the room procedures; bans and refused words are theirs alone.
    AccessRule sessions{Read::Parent, QStringLiteral("room_id"), Owner::Profile};
    sessions.parentTable = QStringLiteral("rooms");
    sessions.clientWrites = false;
    tables.setAccessRule(QStringLiteral("room_sessions"), sessions);
    tables.setAccessRule(QStringLiteral("room_bans"), {Read::Owner, QString(), Owner::Profile});
    tables.setAccessRule(QStringLiteral("room_ng_words"), {Read::Owner, QString(), Owner::Profile});

    // Audio, covers and avatars are uploaded by signed-in users into a folder of their own (the
    // app names it by the user's id or profile id); nobody writes anywhere else.
    for (const char *bucket : {"tracks", "covers", "avatars"})
        backend.setBucketWrites(QString::fromLatin1(bucket), LocalBackend::BucketWrites::OwnFolder);
}

QJsonObject sampleFixture()
{
    QFile file(QStringLiteral(":/localbackend/sample-data.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QPair<QString, QString> demoAccount(const QJsonObject &fixture)
{
    for (const QJsonValue &value : fixture.value(QStringLiteral("auth.users")).toArray()) {
        const QJsonObject user = value.toObject();
        if (user.value(QStringLiteral("demo")).toBool())
            return {user.value(QStringLiteral("email")).toString(), user.value(QStringLiteral("password")).toString()};
    }
    return {};
}

void writeSampleRows(LocalBackend &backend, const QJsonObject &fixture, const QUrl &appleMusicApiUrl)
{
    const QDateTime loadedAt = QDateTime::currentDateTimeUtc();
    const QString appleMusicBase = appleMusicApiUrl.toString();
    backend.batchWrites([&] {
        for (const QJsonValue &value : fixture.value(QStringLiteral("auth.users")).toArray()) {
            const QJsonObject user = value.toObject();
            backend.createUser(user.value(QStringLiteral("email")).toString(), user.value(QStringLiteral("password")).toString(),
                               user.value(QStringLiteral("user_metadata")).toObject(), user.value(QStringLiteral("id")).toString());
        }
        for (auto table = fixture.constBegin(); table != fixture.constEnd(); ++table) {
            if (table.key().startsWith(QLatin1Char('_')) || table.key() == QLatin1String("auth.users")
                || table.key() == QLatin1String("apple_music_catalog"))
                continue;
            for (const QJsonValue &value : table->toArray()) {
                QJsonObject row;
                const QJsonObject given = value.toObject();
                for (auto it = given.constBegin(); it != given.constEnd(); ++it)
                    row.insert(it.key(), resolve(it.value(), loadedAt, appleMusicBase));
                const QJsonObject audio = row.take(QStringLiteral("audio")).toObject();
                if (!audio.isEmpty() && row.contains(QStringLiteral("audio_path"))) {
                    const QByteArray wav = audio::makeWav({.seconds = audio.value(QStringLiteral("seconds")).toDouble(4),
                                                           .frequency = audio.value(QStringLiteral("frequency")).toDouble(440),
                                                           .fadeSeconds = 0.02});
                    backend.putObject(QStringLiteral("tracks"), row.value(QStringLiteral("audio_path")).toString(), wav,
                                      QStringLiteral("audio/wav"));
                }
                backend.tables().insert(table.key(), row);
            }
        }
    });
}

namespace {

// The hosted schema's unique keys on what a listener adds, whose 23505 the app reads as "already
// added". Declared with the served backend rather than with the shapes: fixtures of readers may
// hold rows these keys forbid, to see how a reader copes.
void defineListenerKeys(LocalTables &tables)
{
    tables.unique(QStringLiteral("likes"), {QStringLiteral("profile_id"), QStringLiteral("track_id")});
    tables.unique(QStringLiteral("follows"), {QStringLiteral("follower_id"), QStringLiteral("creator_id")});
    // An Apple Music song is in a playlist once.
    tables.unique(QStringLiteral("playlist_tracks"), {QStringLiteral("playlist_id"), QStringLiteral("am_catalog_id")});
}

} // namespace

QUrl serveSample(LocalBackend &backend, bool writeRows)
{
    const QJsonObject fixture = sampleFixture();
    defineAccessRules(backend);
    defineListenerKeys(backend.tables());
    installProcedures(backend);
    const QUrl appleMusic = attachAppleMusic(backend, fixture.value(QStringLiteral("apple_music_catalog")).toArray());
    if (writeRows)
        writeSampleRows(backend, fixture, appleMusic);
    // The fixture states rows only: its counts, averages and chart come from them, as every later
    // write's do.
    keepDerivedValues(backend);
    recomputeDerivedValues(backend);
    return appleMusic;
}

void loadSampleData(LocalBackend &backend)
{
    backend.start();
    defineSampleSchema(backend);
    serveSample(backend, true);
}

} // namespace kestro::localbackend
