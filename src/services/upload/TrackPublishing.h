#pragma once

// Publishing one track from the upload form, after the form's checks: the size limits, the
// digest and the duplicate query, the audio and cover uploads (streamed from the private copies)
// and the "tracks" insert. Everything already uploaded stays when a later step fails.

#include "base/Cancellation.h"
#include "base/Errors.h"
#include "services/upload/UploadForm.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace kestro {

namespace backend {
class BackendClient;
}

class UploadTempDirectory;

// Files the upload refuses. Each text is what the form shows.
class UploadServiceError : public UserFacingError {
public:
    static UploadServiceError imageTooLarge();    // "画像ファイルは10MB以内にしてください"
    static UploadServiceError audioTooLarge();    // "音声ファイルは200MB以内にしてください"
    static UploadServiceError duplicateAudio();   // "この音声ファイルは既に登録されています"

private:
    UploadServiceError(const char *caseName, const char *message);
};

// Whether a failure says the audio file is registered already: its full text (for a backend
// error the message, code, details and hint), or a wrapped failure's, names "audio_sha256",
// "DUPLICATE_AUDIO" or "既に登録".
bool isDuplicateAudioError(const std::exception &error);
bool isDuplicateAudioError(std::exception_ptr error);

// What the form has decided when its checks passed; the files are the form's private copies.
struct TrackPublication {
    QUuid profileID;
    QString title;   // trimmed
    QUrl audioFile;
    QUrl coverFile;
    bool isPublic = true;
    QString creationOrigin;
    // Keeps the copies on disk until the publication ends, even when the form goes first.
    std::shared_ptr<UploadTempDirectory> files;
};

// The values of the row the form may still change while the files upload; read once the
// uploads are done.
struct TrackRowFields {
    QStringList tags;
    QString description;
    qint64 durationSeconds = 0;
    ResolvedLyrics lyrics;
};

// Refuses an audio file over 200 MiB or a cover over 10 MiB before reading either, hashes the
// audio, refuses a digest "tracks" already holds, uploads the audio to "tracks" and the cover to
// "covers", and inserts the row. Answers the new track's id (none when the insert returned no
// row). Throws UploadServiceError for the refusals and the client's errors unchanged.
QCoro::Task<std::optional<qint64>> publishTrack(backend::BackendClient &client, TrackPublication publication,
                                                std::function<TrackRowFields()> rowFields,
                                                CancellationToken token = {});

// The id of a visible track whose "audio_sha256" is the digest, or none.
QCoro::Task<std::optional<qint64>> existingTrackID(backend::BackendClient &client, QString audioSHA256,
                                                   CancellationToken token = {});

// Uploads a cover image to "covers" under "<USER>/<NEW UUID>.<extension, lower case>" and
// answers its public URL. Throws UploadServiceError::imageTooLarge() for more than 10 MiB.
QCoro::Task<QString> uploadCover(backend::BackendClient &client, QUuid userID, QUrl localURL,
                                 CancellationToken token = {});

} // namespace kestro
