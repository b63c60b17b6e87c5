/*
 * Serializes track inserts and their lyric lines to JSON, splits free lyrics text into lines,
 * picks upload content types and builds storage object keys. The lines from lyricsLines are what
 * TrackInsert::toJson writes under "lyrics_json". An extension from objectExtension can feed both
 * a content-type helper and newObjectPath. Each function works only on its arguments; the two
 * regular expressions are function statics.
 */
#include "services/albums/Publishing.h"

#include "base/Json.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace kestro {

QJsonObject LyricLineDTO::toJson() const
{
    QJsonObject object;
    json::put(object, QStringLiteral("text"), text);
    json::putOptional(object, QStringLiteral("atSeconds"), atSeconds);
    return object;
}

QList<LyricLineDTO> lyricsLines(const QString &text)
{
    QList<LyricLineDTO> lines;
    // "\r\n" comes first so a Windows pair counts as one break. Unicode line and paragraph
    // separators, NEL, vertical tab and form feed split too. For example "a\r\n\r\n b" splits into
    // "a", "" and " b", and the loop keeps "a" and "b".
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|[\\n\\r\\x{2028}\\x{2029}\\x{85}\\v\\f]"));
    for (const QString &line : text.split(lineBreak)) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(LyricLineDTO{trimmed, std::nullopt});
    }
    return lines;
}

QJsonObject TrackInsert::toJson() const
{
    QJsonObject object;
    json::put(object, QStringLiteral("creator_id"), creator_id);
    json::put(object, QStringLiteral("title"), title);
    json::put(object, QStringLiteral("genre"), genre);
    json::put(object, QStringLiteral("tags"), QJsonArray::fromStringList(tags));
    json::putOptional(object, QStringLiteral("description"), description);
    json::put(object, QStringLiteral("audio_path"), audio_path);
    json::putOptional(object, QStringLiteral("audio_sha256"), audio_sha256);
    json::put(object, QStringLiteral("duration_seconds"), duration_seconds);
    json::put(object, QStringLiteral("is_public"), is_public);
    json::put(object, QStringLiteral("art"), art);
    // The key is written only when the optional holds a list. An engaged but empty list writes [],
    // which differs from leaving the key out.
    if (lyrics_json) {
        QJsonArray lines;
        for (const LyricLineDTO &line : *lyrics_json)
            lines.append(line.toJson());
        json::put(object, QStringLiteral("lyrics_json"), lines);
    }
    json::put(object, QStringLiteral("lyrics_source"), lyrics_source);
    json::put(object, QStringLiteral("creation_origin"), creation_origin);
    return object;
}

QString audioContentType(const QString &extension)
{
    const QString ext = extension.toLower();
    if (ext == QLatin1String("wav"))
        return QStringLiteral("audio/wav");
    if (ext == QLatin1String("m4a") || ext == QLatin1String("mp4"))
        return QStringLiteral("audio/mp4");
    if (ext == QLatin1String("aac"))
        return QStringLiteral("audio/aac");
    if (ext == QLatin1String("flac"))
        return QStringLiteral("audio/flac");
    // Any other extension, the empty one included (for example "ogg" or ""), falls back to this
    // type.
    return QStringLiteral("audio/mpeg");
}

QString coverContentType(const QString &extension)
{
    // No lowering happens here, so "JPG" gives "image/png".
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (extension == QLatin1String("webp"))
        return QStringLiteral("image/webp");
    if (extension == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    return QStringLiteral("image/png");
}

QString objectExtension(const QString &filePath, const QString &fallback)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9]{1,16}$"));
    // Only the file name is searched, so a dot in a directory never counts. For example
    // "/a.b/song" has no dot in "song" and gives `fallback`.
    const QString name = QFileInfo(filePath).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, not an extension.
    if (dot <= 0)
        return fallback;
    // The last dot wins: "mix.tar.FLAC" gives "FLAC". "song." gives an empty text, which fails the
    // pattern and yields `fallback`.
    const QString extension = name.mid(dot + 1);
    return safe.match(extension).hasMatch() ? extension : fallback;
}

QString newObjectPath(const QUuid &owner, const QString &extension)
{
    // For example, owner {ab12...} and extension "m4a" give "AB12.../<NEW UUID>.m4a". The
    // extension keeps its case, and a fresh UUID makes each call's key different.
    return owner.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('/')
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + extension;
}

} // namespace kestro
