#include "localbackend/SampleData.h"

#include "localbackend/LocalBackend.h"

#include <QDateTime>
#include <QtEndian>
#include <QUuid>

#include <cmath>

namespace kestro::localbackend {

namespace {

QJsonValue now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QJsonValue newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void appendLe32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendLe16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

} // namespace

QByteArray toneWav(double frequencyHz, double seconds, int sampleRate)
{
    const quint32 samples = quint32(seconds * sampleRate);
    const quint32 dataBytes = samples * 2;
    QByteArray wav;
    wav.reserve(44 + dataBytes);
    wav.append("RIFF");
    appendLe32(wav, 36 + dataBytes);
    wav.append("WAVEfmt ");
    appendLe32(wav, 16);
    appendLe16(wav, 1);               // PCM
    appendLe16(wav, 1);               // mono
    appendLe32(wav, quint32(sampleRate));
    appendLe32(wav, quint32(sampleRate) * 2);
    appendLe16(wav, 2);
    appendLe16(wav, 16);
    wav.append("data");
    appendLe32(wav, dataBytes);
    const double fade = 0.02 * sampleRate;
    for (quint32 i = 0; i < samples; ++i) {
        double gain = 0.3;
        if (i < fade)
            gain *= i / fade;
        else if (samples - i < fade)
            gain *= (samples - i) / fade;
        const double value = gain * std::sin(2.0 * M_PI * frequencyHz * i / sampleRate);
        appendLe16(wav, quint16(qint16(std::lround(value * 32767))));
    }
    return wav;
}

void defineSampleSchema(LocalBackend &backend)
{
    LocalTables &tables = backend.tables();

    tables.define(QStringLiteral("profiles"));
    tables.defineColumns(QStringLiteral("profiles"),
                         {QStringLiteral("id"), QStringLiteral("user_id"), QStringLiteral("display_name"), QStringLiteral("handle"),
                          QStringLiteral("bio"), QStringLiteral("follower_count"), QStringLiteral("is_creator"),
                          QStringLiteral("avatar_gradient"), QStringLiteral("am_connected"), QStringLiteral("soft_hidden"),
                          QStringLiteral("created_at")});
    tables.unique(QStringLiteral("profiles"), {QStringLiteral("user_id")});
    tables.unique(QStringLiteral("profiles"), {QStringLiteral("handle")});
    tables.setColumnDefault(QStringLiteral("profiles"), QStringLiteral("id"), newUuid);
    tables.setColumnDefault(QStringLiteral("profiles"), QStringLiteral("follower_count"), [] { return QJsonValue(0); });
    tables.setColumnDefault(QStringLiteral("profiles"), QStringLiteral("is_creator"), [] { return QJsonValue(false); });
    tables.setColumnDefault(QStringLiteral("profiles"), QStringLiteral("am_connected"), [] { return QJsonValue(false); });
    tables.setColumnDefault(QStringLiteral("profiles"), QStringLiteral("soft_hidden"), [] { return QJsonValue(false); });
    tables.setColumnDefault(QStringLiteral("profiles"), QStringLiteral("created_at"), now);

    tables.define(QStringLiteral("tracks"));
    tables.defineColumns(QStringLiteral("tracks"),
                         {QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("genre"), QStringLiteral("art"),
                          QStringLiteral("audio_path"), QStringLiteral("duration_seconds"), QStringLiteral("play_count"),
                          QStringLiteral("like_count"), QStringLiteral("rating_avg"), QStringLiteral("description"),
                          QStringLiteral("is_public"), QStringLiteral("created_at"), QStringLiteral("creator_id"),
                          QStringLiteral("creation_origin"), QStringLiteral("soft_hidden")});
    tables.foreignKey(QStringLiteral("tracks_creator_id_fkey"), QStringLiteral("tracks"), QStringLiteral("creator_id"),
                      QStringLiteral("profiles"));
    tables.setColumnDefault(QStringLiteral("tracks"), QStringLiteral("play_count"), [] { return QJsonValue(0); });
    tables.setColumnDefault(QStringLiteral("tracks"), QStringLiteral("like_count"), [] { return QJsonValue(0); });
    tables.setColumnDefault(QStringLiteral("tracks"), QStringLiteral("duration_seconds"), [] { return QJsonValue(0); });
    tables.setColumnDefault(QStringLiteral("tracks"), QStringLiteral("is_public"), [] { return QJsonValue(true); });
    tables.setColumnDefault(QStringLiteral("tracks"), QStringLiteral("soft_hidden"), [] { return QJsonValue(false); });
    tables.setColumnDefault(QStringLiteral("tracks"), QStringLiteral("created_at"), now);

    // One row per profile naming the device that owns playback (playback hand-off).
    tables.define(QStringLiteral("playback_sessions"), {QStringLiteral("profile_id")});

    // The shared Apple Music track cache, which playlist entries of Apple Music songs read.
    tables.define(QStringLiteral("am_track_cache"), {QStringLiteral("catalog_id"), QStringLiteral("storefront")});

    // The library: playlists with their entries (own tracks and Apple Music songs), saves,
    // likes and follows. Playlist ids are text.
    tables.define(QStringLiteral("playlists"));
    tables.defineColumns(QStringLiteral("playlists"),
                         {QStringLiteral("id"), QStringLiteral("owner_id"), QStringLiteral("title"),
                          QStringLiteral("description"), QStringLiteral("art"), QStringLiteral("is_public"),
                          QStringLiteral("created_at")});
    tables.foreignKey(QStringLiteral("playlists_owner_id_fkey"), QStringLiteral("playlists"), QStringLiteral("owner_id"),
                      QStringLiteral("profiles"));
    tables.setColumnDefault(QStringLiteral("playlists"), QStringLiteral("id"), newUuid);
    tables.setColumnDefault(QStringLiteral("playlists"), QStringLiteral("is_public"), [] { return QJsonValue(true); });
    tables.setColumnDefault(QStringLiteral("playlists"), QStringLiteral("created_at"), now);

    tables.define(QStringLiteral("playlist_tracks"), {QStringLiteral("playlist_id"), QStringLiteral("position")});
    tables.defineColumns(QStringLiteral("playlist_tracks"),
                         {QStringLiteral("playlist_id"), QStringLiteral("track_id"), QStringLiteral("position"),
                          QStringLiteral("source"), QStringLiteral("am_catalog_id"), QStringLiteral("created_at")});
    tables.foreignKey(QStringLiteral("playlist_tracks_playlist_id_fkey"), QStringLiteral("playlist_tracks"),
                      QStringLiteral("playlist_id"), QStringLiteral("playlists"));
    tables.setColumnDefault(QStringLiteral("playlist_tracks"), QStringLiteral("created_at"), now);

    tables.define(QStringLiteral("playlist_saves"), {QStringLiteral("profile_id"), QStringLiteral("playlist_id")});
    tables.defineColumns(QStringLiteral("playlist_saves"),
                         {QStringLiteral("profile_id"), QStringLiteral("playlist_id"), QStringLiteral("created_at")});
    tables.setColumnDefault(QStringLiteral("playlist_saves"), QStringLiteral("created_at"), now);

    tables.define(QStringLiteral("likes"));
    tables.defineColumns(QStringLiteral("likes"), {QStringLiteral("id"), QStringLiteral("profile_id"),
                                                   QStringLiteral("track_id"), QStringLiteral("created_at")});
    tables.setColumnDefault(QStringLiteral("likes"), QStringLiteral("created_at"), now);

    tables.define(QStringLiteral("follows"));
    tables.defineColumns(QStringLiteral("follows"), {QStringLiteral("id"), QStringLiteral("follower_id"),
                                                     QStringLiteral("creator_id"), QStringLiteral("created_at")});
    tables.foreignKey(QStringLiteral("follows_creator_id_fkey"), QStringLiteral("follows"), QStringLiteral("creator_id"),
                      QStringLiteral("profiles"));
    tables.foreignKey(QStringLiteral("follows_follower_id_fkey"), QStringLiteral("follows"),
                      QStringLiteral("follower_id"), QStringLiteral("profiles"));
    tables.setColumnDefault(QStringLiteral("follows"), QStringLiteral("created_at"), now);

    backend.setBucketPublic(QStringLiteral("tracks"), true);
    backend.setBucketPublic(QStringLiteral("covers"), true);
    backend.setBucketPublic(QStringLiteral("avatars"), true);
}

void loadSampleData(LocalBackend &backend)
{
    defineSampleSchema(backend);
    LocalTables &tables = backend.tables();

    struct Creator {
        QString email, password, displayName, handle, bio, gradient;
        int followers;
    };
    const QList<Creator> creators = {
        {QStringLiteral("demo@kestro.app"), QStringLiteral("kestro-demo"), QStringLiteral("Kestro デモ"), QStringLiteral("kestro_demo"),
         QStringLiteral("オフラインで動くデモアカウントです。"), QStringLiteral("linear-gradient(135deg,#f94f70,#1a1a2e)"), 12},
        {QStringLiteral("mizuki@kestro.app"), QStringLiteral("mizuki-sample"), QStringLiteral("水城 ハル"), QStringLiteral("mizuki_haru"),
         QStringLiteral("夜に作るアンビエントとローファイ。"), QStringLiteral("linear-gradient(135deg,#4f8cf9,#16213e)"), 348},
    };
    QStringList profileIds;
    for (const Creator &creator : creators) {
        const QString userId = backend.createUser(creator.email, creator.password,
                                                  QJsonObject{{QStringLiteral("display_name"), creator.displayName}});
        const QString profileId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        profileIds.append(profileId);
        tables.insert(QStringLiteral("profiles"),
                      QJsonObject{{QStringLiteral("id"), profileId},
                                  {QStringLiteral("user_id"), userId},
                                  {QStringLiteral("display_name"), creator.displayName},
                                  {QStringLiteral("handle"), creator.handle},
                                  {QStringLiteral("bio"), creator.bio},
                                  {QStringLiteral("follower_count"), creator.followers},
                                  {QStringLiteral("is_creator"), true},
                                  {QStringLiteral("avatar_gradient"), creator.gradient}});
    }

    struct Track {
        int creator;
        QString title, genre, art, description;
        double frequency;
        int plays, likes;
        double rating;
        int daysAgo;
    };
    const QList<Track> tracks = {
        {0, QStringLiteral("はじまりの音"), QStringLiteral("J-Pop"), QStringLiteral("linear-gradient(135deg,#f94f70,#1a1a2e)"),
         QStringLiteral("デモ用の短いトーンです。"), 440.0, 1234, 87, 4.5, 1},
        {0, QStringLiteral("Midnight Loop"), QStringLiteral("Lo-Fi"), QStringLiteral("linear-gradient(135deg,#7f5af0,#0f0e17)"),
         QString(), 329.63, 980, 40, 4.0, 3},
        {0, QStringLiteral("朝焼けのテーマ"), QStringLiteral("Ambient"), QStringLiteral("linear-gradient(135deg,#ffb347,#ff5e62)"),
         QStringLiteral("ゆっくりと明るくなる空のイメージ。"), 523.25, 15300, 512, 4.8, 7},
        {1, QStringLiteral("雨の街角"), QStringLiteral("Lo-Fi"), QStringLiteral("linear-gradient(135deg,#4f8cf9,#16213e)"),
         QString(), 392.0, 45210, 2301, 4.6, 2},
        {1, QStringLiteral("Love (Remix)"), QStringLiteral("Electronic"), QStringLiteral("linear-gradient(135deg,#00c9a7,#1a1a2e)"),
         QStringLiteral("リミックス版。"), 587.33, 7020, 301, 3.9, 5},
        {1, QStringLiteral("静かな湖"), QStringLiteral("Ambient"), QStringLiteral("#2e8b57"),
         QString(), 261.63, 312, 12, 0.0, 10},
    };
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const Track &track = tracks[i];
        const QString audioPath = QStringLiteral("%1/sample-%2.wav").arg(profileIds[track.creator]).arg(i + 1);
        const double seconds = 4.0;
        backend.putObject(QStringLiteral("tracks"), audioPath, toneWav(track.frequency, seconds), QStringLiteral("audio/wav"));
        QJsonObject row{{QStringLiteral("title"), track.title},
                        {QStringLiteral("genre"), track.genre},
                        {QStringLiteral("art"), track.art},
                        {QStringLiteral("audio_path"), audioPath},
                        {QStringLiteral("duration_seconds"), qint64(seconds)},
                        {QStringLiteral("play_count"), track.plays},
                        {QStringLiteral("like_count"), track.likes},
                        {QStringLiteral("is_public"), true},
                        {QStringLiteral("created_at"),
                         QDateTime::currentDateTimeUtc().addDays(-track.daysAgo).toString(Qt::ISODateWithMs)},
                        {QStringLiteral("creator_id"), profileIds[track.creator]},
                        {QStringLiteral("creation_origin"), QStringLiteral("original")}};
        if (track.rating > 0)
            row.insert(QStringLiteral("rating_avg"), track.rating);
        if (!track.description.isEmpty())
            row.insert(QStringLiteral("description"), track.description);
        tables.insert(QStringLiteral("tracks"), row);
    }
}

} // namespace kestro::localbackend
