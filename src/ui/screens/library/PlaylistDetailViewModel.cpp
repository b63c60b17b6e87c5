#include "PlaylistDetailViewModel.h"

#include "RowListModel.h"

#include "app/AppEnvironment.h"
#include "base/ErrorHelpers.h"
#include "base/Notifying.h"
#include "services/accounts/AuthViewModel.h"
#include "services/library/PlaylistsService.h"
#include "services/playback/PlayerViewModel.h"

namespace kestro {

PlaylistDetailViewModel::PlaylistDetailViewModel(QObject *parent)
    : QObject(parent)
    , m_rows(std::make_unique<RowListModel>(QByteArrayList{"entryId", "number", "isKestro", "track", "song"}))
{
}

PlaylistDetailViewModel::~PlaylistDetailViewModel()
{
    disconnect(m_profileConnection);
}

AppEnvironment *PlaylistDetailViewModel::environment() const
{
    return m_environment;
}

void PlaylistDetailViewModel::setEnvironment(AppEnvironment *environment)
{
    if (environment == m_environment)
        return;
    disconnect(m_profileConnection);
    m_environment = environment;
    if (environment) {
        m_profileConnection = connect(&environment->authViewModel(), &AuthViewModel::profileIDChanged, this,
                                      &PlaylistDetailViewModel::updateOwner);
    }
    updateOwner();
    emit environmentChanged();
}

void PlaylistDetailViewModel::setPlaylistID(const QString &playlistID)
{
    if (playlistID == m_playlistID)
        return;
    // What runs for the old playlist ends without writing anything here.
    cancelAppear();
    m_lifetime.cancelAll();
    ++m_generation;
    m_playlistID = playlistID;
    setItems({});
    setErrorMessage(std::nullopt);
    setPlaylist(std::nullopt);
    setRemoveError(std::nullopt);
    emit playlistIdChanged();
}

QString PlaylistDetailViewModel::title() const
{
    return m_playlist ? m_playlist->title : QStringLiteral("プレイリスト");
}

QString PlaylistDetailViewModel::countLine() const
{
    const QString owner = m_playlist ? m_playlist->ownerName : QString();
    return owner + QStringLiteral(" · ") + QString::number(m_items.size()) + QStringLiteral(" 曲");
}

QString PlaylistDetailViewModel::playlistDescription() const
{
    return m_playlist ? m_playlist->description.value_or(QString()) : QString();
}

QString PlaylistDetailViewModel::headerArt() const
{
    if (m_playlist && m_playlist->art && !m_playlist->art->isEmpty())
        return *m_playlist->art;
    if (m_items.isEmpty())
        return {};
    const PlayerQueueEntry &first = m_items.first();
    return first.isKestro() ? first.track().art : first.song().art();
}

void PlaylistDetailViewModel::setItems(const QList<PlayerQueueEntry> &items)
{
    if (items == m_items)
        return;
    m_items = items;
    QList<QVariantList> rows;
    rows.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const PlayerQueueEntry &entry = items.at(i);
        rows.append({entry.id(), int(i + 1), entry.isKestro(), QVariant::fromValue(entry.track()),
                     QVariant::fromValue(entry.song())});
    }
    m_rows->setRows(rows);
    emit headerChanged();
}

void PlaylistDetailViewModel::setErrorMessage(const std::optional<QString> &message)
{
    assignNotifying(m_errorMessage, message, this, &PlaylistDetailViewModel::errorMessageChanged);
}

void PlaylistDetailViewModel::setPlaylist(const std::optional<Playlist> &playlist)
{
    if (assignNotifying(m_playlist, playlist, this, &PlaylistDetailViewModel::headerChanged))
        updateOwner();
}

void PlaylistDetailViewModel::setRemoveError(const std::optional<QString> &message)
{
    assignNotifying(m_removeError, message, this, &PlaylistDetailViewModel::removeErrorChanged);
}

void PlaylistDetailViewModel::updateOwner()
{
    const std::optional<QUuid> profile =
        m_environment ? m_environment->authViewModel().profileID() : std::optional<QUuid>();
    const bool owner = m_playlist && m_playlist->ownerID && profile && *m_playlist->ownerID == *profile;
    assignNotifying(m_isOwner, owner, this, &PlaylistDetailViewModel::isOwnerChanged);
}

void PlaylistDetailViewModel::loadStarted()
{
    ++m_runningLoads;
    assignNotifying(m_isLoading, true, this, &PlaylistDetailViewModel::isLoadingChanged);
}

void PlaylistDetailViewModel::loadEnded()
{
    --m_runningLoads;
    assignNotifying(m_isLoading, m_runningLoads > 0, this, &PlaylistDetailViewModel::isLoadingChanged);
}

QCoro::Task<void> PlaylistDetailViewModel::load(CancellationToken token)
{
    if (!m_environment)
        co_return;
    QPointer<PlaylistDetailViewModel> self(this);
    PlaylistsService &playlists = m_environment->playlistsService();
    AppleMusicCacheService &cache = m_environment->appleMusicCacheService();
    const quint64 generation = m_generation;
    loadStarted();
    const Lifetime::Scope scope = m_lifetime.scope(token);
    std::exception_ptr failure;
    try {
        auto fetching = m_lifetime(playlists.fetchItems(m_playlistID, &cache, scope.token()));
        const QList<PlayerQueueEntry> items = co_await std::move(fetching);
        if (generation == m_generation) {
            setItems(items);
            setErrorMessage(std::nullopt);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure && generation == m_generation && !isCancellationError(failure))
        setErrorMessage(userFacingMessage(failure));
    loadEnded();
}

QCoro::Task<void> PlaylistDetailViewModel::appear(CancellationToken token)
{
    if (!m_environment)
        co_return;
    QPointer<PlaylistDetailViewModel> self(this);
    PlaylistsService &playlists = m_environment->playlistsService();
    const quint64 generation = m_generation;
    co_await load(token);
    if (!self || generation != m_generation)
        co_return;
    const Lifetime::Scope scope = m_lifetime.scope(token);
    std::optional<Playlist> record;
    try {
        auto fetching = m_lifetime(playlists.fetchPlaylist(m_playlistID, scope.token()));
        record = co_await std::move(fetching);
    } catch (...) {
        // Without its record the page still lists the entries, under the plain title.
        if (!self)
            co_return;
    }
    if (generation == m_generation)
        setPlaylist(record);
}

QCoro::Task<void> PlaylistDetailViewModel::remove(int row)
{
    if (!m_environment || row < 0 || row >= m_items.size())
        co_return;
    QPointer<PlaylistDetailViewModel> self(this);
    PlaylistsService &playlists = m_environment->playlistsService();
    const PlayerQueueEntry entry = m_items.at(row);
    const quint64 generation = m_generation;
    setRemoveError(std::nullopt);
    std::exception_ptr failure;
    try {
        // The removal is the person's, not the page's: it runs to its end even if the page goes.
        auto removing = entry.isKestro()
            ? m_lifetime(playlists.removeTrack(m_playlistID, entry.track().id))
            : m_lifetime(playlists.removeAppleMusicSong(m_playlistID, entry.song().id));
        co_await std::move(removing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || generation != m_generation)
        co_return;
    if (failure) {
        setRemoveError(isCancellationError(failure) ? QStringLiteral("削除に失敗しました") : userFacingMessage(failure));
        co_return;
    }
    co_await load();
}

void PlaylistDetailViewModel::startAppear()
{
    cancelAppear();
    m_pageLoad = std::make_unique<CancellationSource>();
    detach(appear(m_pageLoad->token()));
}

void PlaylistDetailViewModel::cancelAppear()
{
    if (auto source = std::exchange(m_pageLoad, nullptr))
        source->cancel();
}

void PlaylistDetailViewModel::startRemove(int row)
{
    detach(remove(row));
}

void PlaylistDetailViewModel::playFrom(int row)
{
    if (!m_environment || m_items.isEmpty())
        return;
    m_environment->playerViewModel().playMixed(m_items, row);
}

} // namespace kestro
