/*
 * Carries out one track publication against the backend: size checks, a SHA-256 digest, a
 * duplicate lookup, the audio and cover uploads and the row insert, in that order, each awaited
 * before the next starts. Duplicates are caught twice: before any upload by querying the digest,
 * and after a failure by matching the text of the error chain. The form's late-changing values
 * arrive through a callback that is read only once both uploads are done. Refusals are
 * UploadServiceError values carrying a case name and the Japanese text the form shows.
 */
#include "services/upload/TrackPublishing.h"

#include "backend/BackendClient.h"
#include "backend/rest/Query.h"
#include "backend/storage/StorageClient.h"
#include "base/Json.h"
#include "services/albums/Publishing.h"
#include "services/upload/UploadFiles.h"

#include <QJsonArray>
#include <QJsonObject>

namespace kestro {

namespace {

const QString kTracks = QStringLiteral("tracks");
const QString kTracksBucket = QStringLiteral("tracks");
const QString kCoversBucket = QStringLiteral("covers");
const QString kUploadDomain = QStringLiteral("UploadServiceError");

// Every object path is a fresh one, so upsert stays off, and an object already at that path is not
// replaced.
backend::UploadOptions uploadOptions(const QString &contentType)
{
    backend::UploadOptions options;
    options.contentType = contentType;
    options.cacheControl = QStringLiteral("3600");
    options.upsert = false;
    return options;
}

// The first row's "id" of a reply that asked for it back.
std::optional<qint64> firstID(const QJsonArray &rows, const QString &table)
{
    // Only the first row is read, and an empty reply gives none rather than an error.
    const QList<QJsonObject> objects = json::objects(rows, table);
    if (objects.isEmpty())
        return std::nullopt;
    return json::required<qint64>(objects.first(), QStringLiteral("id"));
}

void refuseLargeCover(const QString &path)
{
    // readableFileSize throws first when the path is not a readable regular file, so a missing
    // cover fails instead of passing as size zero.
    if (readableFileSize(path) > kMaxImageFileBytes)
        throw UploadServiceError::imageTooLarge();
}

bool namesDuplicate(const QString &text)
{
    // These are plain substring matches on the column name, an error code and the Japanese phrase
    // for "already registered".
    return text.contains(QLatin1String("audio_sha256")) || text.contains(QLatin1String("DUPLICATE_AUDIO"))
        || text.contains(QStringLiteral("既に登録"));
}

} // namespace

UploadServiceError::UploadServiceError(const char *caseName, const char *message)
    : UserFacingError(kUploadDomain, QString::fromLatin1(caseName), QString::fromUtf8(message))
{
}

UploadServiceError UploadServiceError::imageTooLarge()
{
    return UploadServiceError("imageTooLarge", "画像ファイルは10MB以内にしてください");
}

UploadServiceError UploadServiceError::audioTooLarge()
{
    return UploadServiceError("audioTooLarge", "音声ファイルは200MB以内にしてください");
}

UploadServiceError UploadServiceError::duplicateAudio()
{
    return UploadServiceError("duplicateAudio", "この音声ファイルは既に登録されています");
}

bool isDuplicateAudioError(const std::exception &error)
{
    // The what() text is checked first. A KestroError also has its description checked and then
    // its underlying failure, recursively, so a duplicate wrapped in several layers is still
    // found.
    if (namesDuplicate(QString::fromUtf8(error.what())))
        return true;
    if (const auto *kestroError = dynamic_cast<const KestroError *>(&error)) {
        if (namesDuplicate(kestroError->description()))
            return true;
        return kestroError->underlying() && isDuplicateAudioError(kestroError->underlying());
    }
    return false;
}

bool isDuplicateAudioError(std::exception_ptr error)
{
    // Rethrowing is how the exception inside the pointer is reached; a null pointer, or anything
    // not derived from std::exception, answers false.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &failure) {
        return isDuplicateAudioError(failure);
    } catch (...) {
    }
    return false;
}

QCoro::Task<std::optional<qint64>> existingTrackID(backend::BackendClient &client, QString audioSHA256,
                                                   CancellationToken token)
{
    // One id is enough to know the digest is taken, so the query stops at one row.
    auto querying = client.from(kTracks)
                        .select(QStringLiteral("id"))
                        .eq(QStringLiteral("audio_sha256"), audioSHA256)
                        .limit(1)
                        .execute(token);
    const QJsonArray rows = co_await std::move(querying);
    co_return firstID(rows, kTracks);
}

QCoro::Task<QString> uploadCover(backend::BackendClient &client, QUuid userID, QUrl localURL,
                                 CancellationToken token)
{
    const QString path = localFilePath(localURL);
    refuseLargeCover(path);
    // A cover path without an extension is stored as png; for example, "ART.JPG" gives "jpg",
    // which is used for both the object name and the content type lookup.
    const QString extension = objectExtension(path, QStringLiteral("png")).toLower();
    const QString object = newObjectPath(userID, extension);
    auto uploading = client.storage().uploadFile(kCoversBucket, object, path,
                                                 uploadOptions(coverContentType(extension)), token);
    co_await std::move(uploading);
    co_return client.storage().publicUrl(kCoversBucket, object).toString(QUrl::FullyEncoded);
}

QCoro::Task<std::optional<qint64>> publishTrack(backend::BackendClient &client, TrackPublication publication,
                                                std::function<TrackRowFields()> rowFields, CancellationToken token)
{
    const QString audioPath = localFilePath(publication.audioFile);
    // Both limits before a byte of either file is read or sent.
    if (readableFileSize(audioPath) > kMaxAudioFileBytes)
        throw UploadServiceError::audioTooLarge();
    refuseLargeCover(localFilePath(publication.coverFile));

    // The digest is computed before any upload, so a duplicate is refused without sending a byte.
    auto hashing = fileSha256Hex(audioPath, token);
    const QString digest = co_await std::move(hashing);
    auto checking = existingTrackID(client, digest, token);
    const std::optional<qint64> existing = co_await std::move(checking);
    if (existing)
        throw UploadServiceError::duplicateAudio();

    const QString extension = objectExtension(audioPath, QStringLiteral("mp3"));
    const QString audioObject = newObjectPath(publication.profileID, extension);
    auto uploadingAudio = client.storage().uploadFile(kTracksBucket, audioObject, audioPath,
                                                      uploadOptions(audioContentType(extension)), token);
    co_await std::move(uploadingAudio);
    // The cover is sent only after the audio upload succeeded; if the cover then fails, the audio
    // object stays in storage.
    auto uploadingCover = uploadCover(client, publication.profileID, publication.coverFile, token);
    const QString art = co_await std::move(uploadingCover);

    // The fields are read here, after both uploads, so tags, description, duration and lyrics
    // edited during the uploads are the ones inserted.
    const TrackRowFields fields = rowFields();
    TrackInsert row;
    row.creator_id = publication.profileID;
    row.title = publication.title;
    row.genre = genreColumn(fields.tags);
    row.tags = fields.tags;
    const QString description = fields.description.trimmed();
    // A blank or whitespace-only description is stored as null rather than as an empty string.
    row.description = description.isEmpty() ? std::nullopt : std::optional<QString>(description);
    row.audio_path = audioObject;
    row.audio_sha256 = digest;
    // A negative duration is stored as 0.
    row.duration_seconds = qMax<qint64>(fields.durationSeconds, 0);
    row.is_public = publication.isPublic;
    row.art = art;
    row.lyrics_json = fields.lyrics.lines;
    row.lyrics_source = fields.lyrics.source;
    row.creation_origin = publication.creationOrigin;
    // select("id") makes the insert return the new row, so its id can be answered.
    auto inserting = client.from(kTracks).insert(row.toJson()).select(QStringLiteral("id")).execute(token);
    const QJsonArray rows = co_await std::move(inserting);
    co_return firstID(rows, kTracks);
}

} // namespace kestro
