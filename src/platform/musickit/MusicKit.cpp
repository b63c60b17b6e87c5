/*
 * Turns authorization states into fixed text, builds the debug text of platform errors, and reads
 * Apple Music catalog replies into songs, failing the whole reply on the first malformed entry.
 */
#include "platform/musickit/MusicKit.h"

#include "base/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestro::musickit {

QString toText(AuthorizationStatus status)
{
    switch (status) {
    case AuthorizationStatus::NotDetermined:
        return QStringLiteral("notDetermined");
    case AuthorizationStatus::Denied:
        return QStringLiteral("denied");
    case AuthorizationStatus::Restricted:
        return QStringLiteral("restricted");
    case AuthorizationStatus::Authorized:
        return QStringLiteral("authorized");
    case AuthorizationStatus::Unknown:
        // Unknown and any value outside the enum fall through to "unknown".
        break;
    }
    return QStringLiteral("unknown");
}

PlatformError::PlatformError(QString description, QString domain, qint64 code,
                             std::shared_ptr<const PlatformError> underlying)
    : KestroError(std::move(description))
    , m_domain(std::move(domain))
    , m_code(code)
    , m_underlyingError(std::move(underlying))
{
    // Example: description "No country", domain "MusicKit", code 2 gives "No country [MusicKit
    // 2]".
    setDebugText(this->description() + QStringLiteral(" [") + m_domain + QLatin1Char(' ') + QString::number(m_code)
                 + QLatin1Char(']'));
}

QList<Song> decodeCatalogSongs(const QByteArray &body)
{
    // Builds the error rather than throwing it, so each check below throws with its own detail.
    const auto fail = [](const QString &detail) {
        return DecodeError(QStringLiteral("The catalog reply could not be read: ") + detail);
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // Invalid JSON and a top-level array fail alike; an empty "data" list gives no songs.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw fail(QStringLiteral("it is not a JSON object"));
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    if (!data.isArray())
        throw fail(QStringLiteral("\"data\" is missing or not a list"));
    QList<Song> songs;
    for (const QJsonValue &item : data.toArray()) {
        if (!item.isObject())
            throw fail(QStringLiteral("a song is not a JSON object"));
        const QJsonObject resource = item.toObject();
        const QJsonValue id = resource.value(QStringLiteral("id"));
        if (!id.isString())
            throw fail(QStringLiteral("a song has no \"id\""));
        Song song;
        song.id = id.toString();
        // A missing or non-object "attributes" reads as empty, leaving title and artist as empty
        // strings.
        const QJsonObject attributes = resource.value(QStringLiteral("attributes")).toObject();
        song.title = attributes.value(QStringLiteral("name")).toString();
        song.artistName = attributes.value(QStringLiteral("artistName")).toString();
        const QJsonValue duration = attributes.value(QStringLiteral("durationInMillis"));
        // Example: 215000 milliseconds gives 215.0 seconds; a missing or non-numeric value leaves
        // the duration unset.
        if (duration.isDouble())
            song.durationSeconds = duration.toDouble() / 1000.0;
        songs.append(song);
    }
    return songs;
}

} // namespace kestro::musickit
