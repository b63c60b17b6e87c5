#pragma once

// What album publishing and single-track publishing share: the insert format of "tracks", the
// lyric lines it carries, the audio content types and the storage object keys of uploads.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kestro {

// One line of lyrics as "lyrics_json" stores it: {"text", "atSeconds"}, the time left out when
// absent.
struct LyricLineDTO {
    QString text;
    std::optional<double> atSeconds;

    QJsonObject toJson() const;
    bool operator==(const LyricLineDTO &) const = default;
};

// The lyrics text split into lines, each trimmed, empty ones dropped, in order, without times.
QList<LyricLineDTO> lyricsLines(const QString &text);

// One row of "tracks" as publishing writes it; absent optionals are left out, never null.
struct TrackInsert {
    QUuid creator_id;
    QString title;
    QString genre;
    QStringList tags;
    std::optional<QString> description;
    QString audio_path;
    std::optional<QString> audio_sha256;
    qint64 duration_seconds = 1;
    bool is_public = true;
    QString art;
    std::optional<QList<LyricLineDTO>> lyrics_json;
    QString lyrics_source = QStringLiteral("none");
    QString creation_origin;

    QJsonObject toJson() const;
};

// The content type of an audio upload by its file extension (any letter case): "audio/wav",
// "audio/mp4" (m4a, mp4), "audio/aac", "audio/flac", else "audio/mpeg".
QString audioContentType(const QString &extension);

// The content type of a cover image by its lower-case extension: "image/jpeg" (jpg, jpeg),
// "image/webp", "image/gif", else "image/png".
QString coverContentType(const QString &extension);

// The extension of a local file's name when it is 1 to 16 ASCII letters and digits, else
// `fallback`; so an object key never holds a character that storage or a URL would change.
// The letter case is kept.
QString objectExtension(const QString &filePath, const QString &fallback);

// "<OWNER>/<NEW UUID>.<extension>": both UUIDs canonical, with hyphens, in upper case.
QString newObjectPath(const QUuid &owner, const QString &extension);

} // namespace kestro
