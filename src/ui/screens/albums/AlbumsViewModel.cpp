#include "AlbumsViewModel.h"

#include "RowListModel.h"

#include "app/AppEnvironment.h"
#include "base/ErrorHelpers.h"
#include "base/Notifying.h"
#include "services/albums/AlbumsService.h"

namespace kestro {

AlbumsViewModel::AlbumsViewModel(QObject *parent)
    : QObject(parent)
    , m_rows(std::make_unique<RowListModel>(QByteArrayList{"albumId", "albumTitle", "albumArt", "albumSubtitle"}))
{
}

AlbumsViewModel::~AlbumsViewModel() = default;

AppEnvironment *AlbumsViewModel::environment() const
{
    return m_environment;
}

void AlbumsViewModel::setEnvironment(AppEnvironment *environment)
{
    if (environment == m_environment)
        return;
    m_environment = environment;
    emit environmentChanged();
}

void AlbumsViewModel::setAlbums(const QList<Album> &albums)
{
    m_albums = albums;
    QList<QVariantList> rows;
    rows.reserve(albums.size());
    for (const Album &album : albums) {
        const QString subtitle = album.creatorName.isEmpty() ? QStringLiteral("不明") : album.creatorName;
        rows.append({album.id, album.title, album.art, subtitle});
    }
    m_rows->setRows(rows);
}

void AlbumsViewModel::setLoading(bool loading)
{
    assignNotifying(m_isLoading, loading, this, &AlbumsViewModel::isLoadingChanged);
}

void AlbumsViewModel::setErrorMessage(const std::optional<QString> &message)
{
    assignNotifying(m_errorMessage, message, this, &AlbumsViewModel::errorMessageChanged);
}

QCoro::Task<void> AlbumsViewModel::load(CancellationToken token)
{
    if (!m_environment)
        co_return;
    AlbumsService &service = m_environment->albumsService();
    co_await m_load.run(
        this, m_lifetime, token,
        [this, &service](CancellationToken t, ScreenLoad::Ticket) -> QCoro::Task<void> {
            setAlbums(co_await m_lifetime(service.publicAlbums(limit, t)));
            setErrorMessage(std::nullopt);
        },
        [this](bool loading) { setLoading(loading); }, [this](const QString &message) { setErrorMessage(message); });
}

void AlbumsViewModel::startLoad()
{
    m_load.start([this](CancellationToken token) { return load(token); });
}

void AlbumsViewModel::cancelLoad()
{
    m_load.cancel();
}

} // namespace kestro
