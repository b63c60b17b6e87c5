#pragma once

#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "services/albums/AlbumsService.h"
#include "services/upload/TrackPublishing.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace kestro {

namespace backend {
class BackendClient;
}

// What the upload form publishes, built by the composition root so the form never holds the
// backend client: a single track (the checks, uploads and insert of TrackPublishing) and an album
// (AlbumsService's publication). Keeps no state; the client and the albums service must outlive
// it. A track's publication still on its way when the service goes ends with CancelledError.
class UploadService {
public:
    UploadService(backend::BackendClient &client, AlbumsService &albums);

    // publishTrack of TrackPublishing: answers the new track's id, none when the insert returned
    // no row; throws UploadServiceError for the refusals and the client's errors unchanged.
    QCoro::Task<std::optional<qint64>> publishTrack(TrackPublication publication,
                                                    std::function<TrackRowFields()> rowFields,
                                                    CancellationToken token = {}) const;
    // AlbumsService::createAlbum: answers the album's id; a failure removes what it created.
    QCoro::Task<qint64> publishAlbum(QUuid creatorID, QString title, QString genre, QStringList tags,
                                     std::optional<QString> description, bool isPublic,
                                     std::optional<QString> coverArt, std::optional<QUrl> coverFileURL,
                                     QList<AlbumsService::AlbumTrackUpload> tracks, QString creationOrigin,
                                     CancellationToken token = {}) const;

private:
    backend::BackendClient *m_client;
    AlbumsService *m_albums;
    Lifetime m_lifetime;
};

} // namespace kestro
