#include "services/upload/UploadService.h"

namespace kestro {

UploadService::UploadService(backend::BackendClient &client, AlbumsService &albums)
    : m_client(&client)
    , m_albums(&albums)
{
}

QCoro::Task<std::optional<qint64>> UploadService::publishTrack(TrackPublication publication,
                                                               std::function<TrackRowFields()> rowFields,
                                                               CancellationToken token) const
{
    // The audio is hashed on a worker thread, which finishes whether or not the environment (and
    // the client the next step goes through) is still there: the service going calls it off.
    const Lifetime::Scope publishing = m_lifetime.scope(token);
    co_return co_await kestro::publishTrack(*m_client, std::move(publication), std::move(rowFields),
                                            publishing.token());
}

QCoro::Task<qint64> UploadService::publishAlbum(QUuid creatorID, QString title, QString genre, QStringList tags,
                                                std::optional<QString> description, bool isPublic,
                                                std::optional<QString> coverArt, std::optional<QUrl> coverFileURL,
                                                QList<AlbumsService::AlbumTrackUpload> tracks, QString creationOrigin,
                                                CancellationToken token) const
{
    return m_albums->createAlbum(creatorID, std::move(title), std::move(genre), std::move(tags),
                                 std::move(description), isPublic, std::move(coverArt), std::move(coverFileURL),
                                 std::move(tracks), std::move(creationOrigin), std::move(token));
}

} // namespace kestro
