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
    QPointer<AlbumsViewModel> self(this);
    AlbumsService &service = m_environment->albumsService();
    const quint64 generation = ++m_loadGeneration;
    setLoading(true);
    const Lifetime::Scope scope = m_lifetime.scope(token);
    std::exception_ptr failure;
    try {
        auto reading = m_lifetime(service.publicAlbums(limit, scope.token()));
        const QList<Album> albums = co_await std::move(reading);
        setAlbums(albums);
        setErrorMessage(std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure && !isCancellationError(failure))
        setErrorMessage(userFacingMessage(failure));
    if (generation == m_loadGeneration)
        setLoading(false);
}

void AlbumsViewModel::startLoad()
{
    cancelLoad();
    m_screenLoad = std::make_unique<CancellationSource>();
    detach(load(m_screenLoad->token()));
}

void AlbumsViewModel::cancelLoad()
{
    if (auto source = std::exchange(m_screenLoad, nullptr))
        source->cancel();
}

} // namespace kestro
